#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "commands/interface_storage.h"
#include "context/version.h"
#include "db/db.h"

#include "shell/shell.h"

namespace calvorin::lib {

inline constexpr const char* kVersion = CALVORIN_VERSION;
// Set to 1 in the environment, the program never looks for updates (the test
// suites start it so).
inline constexpr const char* kNoUpdateCheck = "CALVORIN_NO_UPDATE_CHECK";
inline constexpr std::size_t kContextStackBytes = 8 * 1024 * 1024;

// Shown when the lock file cannot be opened; written without accents.
inline constexpr const char* kSingleInstanceText =
    "Calvorin est deja ouvert.\n\n"
    "Une seule fenetre a la fois : retrouvez-la dans la barre des taches. Si aucune fenetre n'apparait, "
    "terminez \xC2\xAB calvorin.exe \xC2\xBB dans le Gestionnaire des taches puis relancez.";

// Shown when the data folder cannot be used for anything but another
// instance holding it: the folder and the system's reason.
std::string data_folder_failure_text(const std::string& dir, const std::string& reason);

std::string database_failure_text(const std::string& db_path, const std::string& detail);

// The program's entry: builds the context, the shell, and runs the event
// loop. Returns the process exit code. `adjust_context`, for test programs
// only, changes the built context before the shell starts.
int run(int argc, char** argv, const std::function<void(context::AppContext&)>& adjust_context = {});

// The database state over an open connection and the interface's storage
// with every stored value read.
struct OpenedDatabase {
  std::shared_ptr<db::DbState> db;
  std::shared_ptr<commands::InterfaceStorage> storage;
};
// The failure sentence when the storage cannot be read.
std::variant<OpenedDatabase, std::string> open_interface_storage(db::Connection conn);
// Both handed to the application; queued writes end before it does.
void manage_database(shell::App& app, OpenedDatabase opened);
// The two steps above over the open connection; the failure sentence otherwise.
std::optional<std::string> manage_database(shell::App& app, db::Connection conn);

// The main page's storage script, when it changed since `generation`.
std::optional<std::string> main_page_script(shell::App& app, const std::string& label, std::uint64_t& generation);
// A long value of the interface's storage, read by the main page on first use.
shell::StoredValue main_page_value(shell::App& app, const std::string& label, const std::string& key);
std::shared_ptr<const std::vector<std::uint32_t>> main_page_value_ends(shell::App& app, const std::string& label,
                                                                       const std::string& key, std::uint64_t ends);

// Runs before any page call is served: lock, journal, windows, database. Ends the process
// itself on the failures of start-up.
void setup_app(shell::App& app);

}  // namespace calvorin::lib
