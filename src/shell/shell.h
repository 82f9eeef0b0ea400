#pragma once
// The window shell: the windows of the context, their web views, the invoke
// channel from the pages to the command dispatcher, events to the pages, and
// the shell's facilities. Nothing outside src/shell includes GTK or WebKit.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "context/app_context.h"

namespace calvorin::shell {

// The single answer to one page call: a JSON value, or one French sentence.
struct Reply {
  bool ok = true;
  nlohmann::json value;  // when ok
  std::string error;     // when not ok
  // When set (and ok), the value already written as compact JSON text; sent
  // as it is, so that records keep their field order.
  std::optional<std::string> json_text;
  static Reply success(nlohmann::json v) { return Reply{true, std::move(v), {}, std::nullopt}; }
  static Reply success_text(std::string json) { return Reply{true, nullptr, {}, std::move(json)}; }
  static Reply failure(std::string e) { return Reply{false, nullptr, std::move(e), std::nullopt}; }
  // The value as the page receives it.
  std::string value_text() const { return json_text ? *json_text : value.dump(); }
};

class App;
class PdfView;

// One request of a page, as handed to the invoke handler on the main thread.
struct Call {
  std::string command;
  nlohmann::json args;  // the argument object as the page sent it
  // For the commands the handler reads from text (Builder::text_args): the
  // argument value's text, left unread by the shell; `args` is then null.
  std::string args_text;
  // Or, from the shell, that text where it lies inside the received message,
  // which `message` keeps alive: a large message is not copied.
  std::string_view args_in_message;
  std::shared_ptr<const void> message;
  std::string_view arguments_text() const {
    return args_in_message.empty() ? std::string_view(args_text) : args_in_message;
  }
  // A text argument the page sent beside the others, unescaped (kept alive
  // by `message` too): its key, empty when there is none, and its text.
  std::string raw_key;
  std::string_view raw_text;
  App* app = nullptr;
  std::string window;   // label of the window the call came from
  // Must be called exactly once, from any thread; the reply reaches the page
  // on the main thread.
  std::function<void(Reply)> respond;
};

using InvokeHandler = std::function<void(Call)>;
// True for the commands whose arguments the handler reads from their text.
using TextArgs = std::function<bool(const std::string& command)>;
// Runs once on the main thread before any page call is served (calls made
// meanwhile wait). It may end the process itself (exit codes of start-up).
using SetupStep = std::function<void(App&)>;
// The state script of a window's page, given at document start of each of its
// loads: a new script when the state changed since `generation` (which it
// then updates), nothing to keep the one given before.
using PageScript = std::function<std::optional<std::string>(App&, const std::string& label, std::uint64_t& generation)>;
// A long stored value the state script names without carrying, read by the
// window's page when it first needs it: its text (null when there is none)
// and, when the ends of its elements are known, the number to read them by.
struct StoredValue {
  std::shared_ptr<const std::string> text;
  std::uint64_t ends = 0;
  // The same text in gzip form, when the core has it.
  std::shared_ptr<const std::string> packed;
};
using PageValue = std::function<StoredValue(App&, const std::string& label, const std::string& key)>;
// The element ends (UTF-16 units) of the value read with that number; null
// once that text is no longer the key's.
using PageValueEnds = std::function<std::shared_ptr<const std::vector<std::uint32_t>>(
    App&, const std::string& label, const std::string& key, std::uint64_t ends)>;

struct ShellError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The running application: windows, shared state, events.
class App {
 public:
  virtual ~App() = default;

  // Shared state keyed by its type (the database state lives here).
  template <class T>
  void manage(std::shared_ptr<T> value) {
    state_[std::type_index(typeid(T))] = std::move(value);
  }
  template <class T>
  std::shared_ptr<T> state() const {
    auto it = state_.find(std::type_index(typeid(T)));
    return it == state_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
  }

  // Adds a facility to the running application ("updater", "process").
  // Throws ShellError when it cannot be added.
  virtual void add_facility(const std::string& name) = 0;

  // Windows by label. Each returns false when no such window exists.
  virtual bool close_window(const std::string& label) = 0;
  virtual bool show_window(const std::string& label) = 0;
  virtual bool hide_window(const std::string& label) = 0;
  virtual bool focus_window(const std::string& label) = 0;

  // Sends an event to every page; safe from any thread.
  virtual void emit(const std::string& event, const nlohmann::json& payload) = 0;

  // Creates the context's window of this label and its view (the first one
  // also makes the web engine's context); its page starts loading at once
  // when `load`, else at load_pages(). The setup step opens the windows as
  // soon as the pages may run (the instance is this one), so the web engine
  // starts while the core opens the rest; the shell opens those it did not
  // after the step. Once per window; false when there is no such window.
  virtual bool open_window(const std::string& label, bool load) {
    (void)label;
    (void)load;
    return false;
  }
  // Every window not open yet, each page loading at once.
  virtual void open_windows() {}
  // Starts the loads left waiting, each page with its page script as it is now.
  virtual void load_pages() {}
  // For the setup step: runs the event loop (loads, window drawing; page
  // calls still wait) until `done` holds. `done` is asked again each time the
  // loop wakes: the thread that makes it true then calls wake().
  virtual void run_loop_until(const std::function<bool()>& done) {
    while (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Wakes run_loop_until; safe from any thread.
  virtual void wake() {}

  // Ends the event loop; run() then returns this code.
  virtual void exit(int code) = 0;

  // Work that must end before the process does (queued writes): run once the
  // event loop has ended and before the program replaces itself.
  void at_exit(std::function<void()> step) {
    std::lock_guard lock(exit_mu_);
    exit_steps_.push_back(std::move(step));
  }
  void run_exit_steps() {
    std::vector<std::function<void()>> steps;
    {
      std::lock_guard lock(exit_mu_);
      steps.swap(exit_steps_);
    }
    for (auto& s : steps) s();
  }

  // Whether this application has a window shell (and so print views).
  virtual bool has_windows() const { return false; }
  // Builds a hidden print view labelled `label`; called from any thread but
  // the main one, it waits until the main loop has built it. Throws
  // ShellError when the view cannot be made.
  virtual std::unique_ptr<PdfView> create_pdf_view(const std::string& label);

 private:
  std::unordered_map<std::type_index, std::shared_ptr<void>> state_;
  std::mutex exit_mu_;
  std::vector<std::function<void()>> exit_steps_;
};

class Builder {
 public:
  Builder();
  ~Builder();
  Builder(const Builder&) = delete;
  Builder& operator=(const Builder&) = delete;

  // Facilities reachable by the pages within the context's permissions:
  // "shell" (open with the system), "dialog", "fs".
  Builder& facility(const std::string& name);
  Builder& invoke_handler(InvokeHandler handler);
  Builder& text_args(TextArgs which);
  Builder& setup(SetupStep step);
  Builder& page_script(PageScript script);
  Builder& page_value(PageValue value);
  Builder& page_value_ends(PageValueEnds ends);

  // Builds the shell from the context (display, windows, views) and runs the
  // event loop on the calling thread, which becomes the main thread. Returns
  // the exit code when the loop ends (0 once the windows are closed). Throws
  // ShellError when the shell cannot be built or run (no display, …).
  int run(const context::AppContext& ctx, int argc, char** argv);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace calvorin::shell
