#pragma once
// The one entry of the core for the pages: matches the command name and runs
// the command synchronously, inline, or as a task of the async runtime.
#include <span>
#include <string_view>

#include "lib/args.h"

#include "shell/shell.h"

namespace calvorin::lib {

enum class Mode { sync, inline_sync, async };
std::string_view mode_name(Mode m);  // "sync", "inline_sync", "async"

// True when the name is a command whose body exists: the call has then been
// answered, or handed to a task that will answer it. False leaves the call
// unanswered.
bool invoke_handler(shell::Call& call);

// The shell's handler: unknown names are refused with "Command {} not found".
void handle_call(shell::Call call);

// The 70 command names with their modes (all of them, with a body or not).
struct CommandInfo {
  std::string_view name;
  Mode mode;
  bool has_body;
};
const CommandInfo* find_command(std::string_view name);
std::size_t command_count();
const CommandInfo& command_at(std::size_t i);
// The command's parameters in reading order (empty for an unknown name).
std::span<const Param> command_params(std::string_view name);

}  // namespace calvorin::lib
