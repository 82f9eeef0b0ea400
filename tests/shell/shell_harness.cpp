// A program that runs the real shell over a fixture interface, with a few
// test commands, and prints what the pages report on its standard output.
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "context/app_context.h"
#include "context/assets.h"
#include "shell/shell.h"

using namespace calvorin;
namespace fs = std::filesystem;

namespace {

// One lock covers standard output and the report file, so lines printed by different threads stay
// whole and come in the same order in both.
std::mutex out_mu;
std::string wait_dir;
// Filled by main before the shell runs and only read afterwards, so it needs no lock.
nlohmann::json page_args = nlohmann::json::object();
FILE* report_file = nullptr;
// Flushes after each line, so a test that polls the report file sees a report while the program
// still runs.
void print_line(const std::string& s) {
  std::lock_guard lock(out_mu);
  std::fputs((s + "\n").c_str(), stdout);
  std::fflush(stdout);
  if (report_file) {
    std::fputs((s + "\n").c_str(), report_file);
    std::fflush(report_file);
  }
}

// Takes the call by value so that a branch can move it into a worker thread and answer it later.
void handler(shell::Call call) {
  // This refers into the call itself, so a branch must not read it after moving the call away.
  const std::string& c = call.command;
  if (c == "test_report") {
    // A reader splits at the first space after the window name, so that name must not contain one.
    print_line("REPORT " + call.window + " " + call.args.dump());
    call.respond(shell::Reply::success(nullptr));
  } else if (c == "test_echo") {
    call.respond(shell::Reply::success(call.args));
  } else if (c == "test_fail") {
    call.respond(shell::Reply::failure(call.args.value("message", "Échec.")));
  } else if (c == "test_twice") {
    call.respond(shell::Reply::success(1));
    call.respond(shell::Reply::success(2));
  } else if (c == "test_never") {
    // dropped without an answer
  } else if (c == "test_async") {
    int ms = call.args.value("ms", 10);
    std::thread([call = std::move(call), ms]() mutable {
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      call.respond(shell::Reply::success(call.args.value("v", nlohmann::json(nullptr))));
    }).detach();
  } else if (c == "test_emit") {
    call.app->emit(call.args.value("event", ""), call.args.value("payload", nlohmann::json(nullptr)));
    call.respond(shell::Reply::success(nullptr));
  } else if (c == "test_wait_file") {
    std::string path = wait_dir.empty() ? std::string() : wait_dir + "/" + call.args.value("name", "");
    // Without a wait folder the path is empty and the answer comes at once; otherwise the thread
    // looks every 20 ms, with no time limit.
    std::thread([call = std::move(call), path]() mutable {
      while (!path.empty() && !fs::exists(path)) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      call.respond(shell::Reply::success(true));
    }).detach();
  } else if (c == "test_args") {
    call.respond(shell::Reply::success(page_args));
  } else if (c == "test_exit") {
    call.respond(shell::Reply::success(nullptr));
    call.app->exit(call.args.value("code", 0));
  } else if (c == "close_splash") {
    // The reply comes last, so a page that awaits it goes on only after the main window has been
    // asked to show and take focus.
    call.app->close_window("splashscreen");
    call.app->show_window("main");
    call.app->focus_window("main");
    call.respond(shell::Reply::success(nullptr));
  } else {
    call.respond(shell::Reply::failure("Command " + c + " not found"));
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string assets_dir, tamper;
  std::vector<char*> rest;
  // Starts at 0 so that the program name stays first in rest; an option given last without its
  // value also goes there.
  for (int i = 0; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--assets" && i + 1 < argc) assets_dir = argv[++i];
    else if (a == "--tamper" && i + 1 < argc) tamper = argv[++i];
    else if (a == "--wait-dir" && i + 1 < argc) wait_dir = argv[++i];
    else if (a == "--arg" && i + 1 < argc) {
      std::string kv = argv[++i];
      auto eq = kv.find('=');
      // "channel=1" stores "1" under "channel", always as text; an argument without "=" stores an
      // empty text under its whole name.
      page_args[kv.substr(0, eq)] = eq == std::string::npos ? "" : kv.substr(eq + 1);
    } else if (a == "--report-file" && i + 1 < argc) report_file = std::fopen(argv[++i], "a");
    else rest.push_back(argv[i]);
  }
  auto ctx = context::build_app_context();
  // No update feed here: a check finds nothing, without the network.
  ctx.updater.endpoints.clear();
  // Declared outside the block because ctx.assets points into it until run returns.
  std::unique_ptr<context::OwnedAssetTable> owned;
  if (!assets_dir.empty()) {
    auto packed = context::pack_folder(assets_dir, 5);
    // A page changed after its hashes were taken.
    for (auto& f : packed.files) {
      if (f.key != tamper) continue;
      auto raw = context::brotli_decompress(reinterpret_cast<const unsigned char*>(f.compressed.data()),
                                            f.compressed.size(), f.raw_size);
      auto pos = raw->find("/*x*/");
      // Five characters replace five and the stored hashes stay as they were, so the page no
      // longer matches them.
      if (pos != std::string::npos) raw->replace(pos, 5, "/*y*/");
      f.compressed = context::brotli_compress(*raw, 5);
      f.raw_size = raw->size();
    }
    owned = std::make_unique<context::OwnedAssetTable>(std::move(packed));
    ctx.assets = &owned->table();
  }
  try {
    shell::Builder b;
    b.facility("shell").facility("dialog").facility("fs");
    b.invoke_handler(handler);
    b.setup([](shell::App& app) {
      app.add_facility("updater");
      app.add_facility("process");
      print_line("SETUP");
    });
    int code = b.run(ctx, static_cast<int>(rest.size()), rest.data());
    print_line("EXIT " + std::to_string(code));
    return code;
  } catch (const shell::ShellError& e) {
    std::cerr << "ShellError: " << e.what() << "\n";
    return 101;
  }
}
