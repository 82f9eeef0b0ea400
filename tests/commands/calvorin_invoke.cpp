// calvorin-invoke --data-dir DIR COMMAND 'JSON-ARGS'
// Runs one command through the real dispatcher against the data folder DIR,
// prepared as start-up prepares it. The arguments are read from their text as
// those of a page are. Prints the reply as compact JSON (exit 0) or the
// rejection text (exit 1); events go to stderr as "event NAME PAYLOAD".
// calvorin-invoke --catalogue prints the command catalogue as JSON.
// An argument text "@FILE" is read from FILE (texts too long for a command line).
// calvorin-invoke --data-dir DIR --loop COMMAND ARGS... runs the command with
// each ARGS in turn, again and again until killed (the interrupted-write test).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>
#include <future>
#include <iostream>

#include "db/db.h"
#include "journal/journal.h"
#include "json/json.h"
#include "lib/dispatcher.h"
#include "lib/startup.h"
#include "platform/platform.h"
#include "shell/headless.h"

namespace {

int usage() {
  std::fputs("usage: calvorin-invoke --data-dir DIR COMMAND 'JSON-ARGS' | --catalogue\n", stderr);
  return 2;
}

// [{"name","mode","args":[{"key","kind"}]}], in name order; the database and
// the window handle are not arguments of the page.
int print_catalogue() {
  namespace l = calvorin::lib;
  nlohmann::json out = nlohmann::json::array();
  for (std::size_t i = 0; i < l::command_count(); ++i) {
    const auto& c = l::command_at(i);
    nlohmann::json args = nlohmann::json::array();
    for (const auto& p : l::command_params(c.name)) {
      if (p.kind == l::Kind::db || p.kind == l::Kind::app) continue;
      args.push_back({{"key", std::string(p.key)}, {"kind", std::string(l::kind_name(p.kind))}});
    }
    out.push_back({{"name", std::string(c.name)}, {"mode", std::string(l::mode_name(c.mode))}, {"args", args}});
  }
  std::cout << out.dump(1) << std::endl;
  return 0;
}

std::string args_text(const char* a) {
  if (a[0] != '@') return a;
  std::ifstream in(a + 1, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--catalogue") return print_catalogue();
  const bool loop = argc >= 6 && std::string(argv[1]) == "--data-dir" && std::string(argv[3]) == "--loop";
  if (!loop && (argc != 5 || std::string(argv[1]) != "--data-dir")) return usage();
  std::filesystem::path dir = argv[2];
  std::string command = argv[loop ? 4 : 3];

  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  dir = std::filesystem::absolute(dir, ec);
  calvorin::platform::set_app_data_dir_override(dir);
  calvorin::journal::set_path((dir / "calvorin.log").string());

  calvorin::shell::HeadlessApp app([](const std::string& event, const nlohmann::json& payload) {
    std::fprintf(stderr, "event %s %s\n", event.c_str(), calvorin::json::to_text(payload).c_str());
  });
  auto opened = calvorin::db::open_database((dir / "calvorin.sqlite").string());
  if (auto* err = std::get_if<std::string>(&opened)) {
    std::fprintf(stderr, "%s\n", err->c_str());
    return 3;
  }
  auto& conn = std::get<calvorin::db::Connection>(opened);
  if (auto err = calvorin::db::init_schema(conn)) {
    std::fprintf(stderr, "%s\n", err->c_str());
    return 3;
  }
  if (auto err = calvorin::lib::manage_database(app, std::move(conn))) {
    std::fprintf(stderr, "%s\n", err->c_str());
    return 3;
  }

  if (loop) {
    std::vector<std::string> texts;
    for (int i = 5; i < argc; ++i) texts.push_back(args_text(argv[i]));
    for (std::size_t n = 0;; ++n) {
      std::promise<calvorin::shell::Reply> reply;
      auto done = reply.get_future();
      calvorin::shell::Call call;
      call.command = command;
      call.args_text = texts[n % texts.size()];
      call.app = &app;
      call.window = "main";
      call.respond = [&reply](calvorin::shell::Reply r) { reply.set_value(std::move(r)); };
      calvorin::lib::handle_call(std::move(call));
      auto r = done.get();
      if (!r.ok) {
        std::cout << r.error << std::endl;
        return 1;
      }
    }
  }

  std::promise<calvorin::shell::Reply> reply;
  auto done = reply.get_future();
  calvorin::shell::Call call;
  call.command = command;
  call.args_text = args_text(argv[4]);
  call.app = &app;
  call.window = "main";
  call.respond = [&reply](calvorin::shell::Reply r) { reply.set_value(std::move(r)); };
  calvorin::lib::handle_call(std::move(call));

  auto r = done.get();
  app.run_exit_steps();
  std::fflush(stderr);
  if (r.ok) {
    std::cout << r.value_text() << std::endl;
    return 0;
  }
  std::cout << r.error << std::endl;
  return 1;
}
