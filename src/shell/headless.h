#pragma once
// An application with no window at all, as the command-line tools and the
// benchmarks run commands: window requests find nothing, events go to a sink.
#include <functional>

#include "shell/shell.h"

namespace calvorin::shell {

class HeadlessApp : public App {
 public:
  using EventSink = std::function<void(const std::string&, const nlohmann::json&)>;
  explicit HeadlessApp(EventSink sink = {}) : sink_(std::move(sink)) {}
  void add_facility(const std::string&) override {}
  bool close_window(const std::string&) override { return false; }
  bool show_window(const std::string&) override { return false; }
  bool hide_window(const std::string&) override { return false; }
  bool focus_window(const std::string&) override { return false; }
  void emit(const std::string& event, const nlohmann::json& payload) override {
    if (sink_) sink_(event, payload);
  }
  void exit(int) override {}

 private:
  EventSink sink_;
};

}  // namespace calvorin::shell
