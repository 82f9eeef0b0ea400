#pragma once
// A command run in this process through the real dispatcher, as the page
// calls it; for the suites that link the core.
#include <future>
#include <nlohmann/json.hpp>
#include <string>

#include "lib/dispatcher.h"
#include "shell/headless.h"

namespace calvorin::testing {

struct Answer {
  bool ok = false;
  std::string text;  // the value's JSON text, or the error
  nlohmann::json value() const { return nlohmann::json::parse(text); }
};

inline Answer dispatch(shell::App& app, const std::string& command, const nlohmann::json& args) {
  std::promise<shell::Reply> p;
  auto f = p.get_future();
  shell::Call call;
  call.command = command;
  call.args_text = args.dump();
  call.app = &app;
  call.window = "main";
  call.respond = [&p](shell::Reply r) { p.set_value(std::move(r)); };
  lib::handle_call(std::move(call));
  auto r = f.get();
  return Answer{r.ok, r.ok ? r.value_text() : r.error};
}

}  // namespace calvorin::testing
