#pragma once
// A command body's outcome: its value, or one French sentence for the user.
#include <string>

#include "db/result.h"

namespace calvorin::commands {

template <class T>
using CmdResult = db::Result<T, std::string>;
using db::fail;

}  // namespace calvorin::commands
