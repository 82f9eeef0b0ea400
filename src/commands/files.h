#pragma once
// File, folder and window commands: what a page cannot do by itself.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "commands/result.h"

namespace calvorin::shell {
class App;
}

namespace calvorin::commands {

struct StoredFile {
  std::string path;
  std::string name;
  std::uint64_t size = 0;
};

// The largest file read_file hands to the page (and the readers built on it):
// the whole file crosses as one JSON list held several times in memory.
inline constexpr std::uint64_t kReadFileLimit = 256ull << 20;

// The folder every command uses; resolved from the XDG variables.
CmdResult<std::filesystem::path> app_data_folder();

CmdResult<std::nullptr_t> open_path(const std::string& path);
CmdResult<std::nullptr_t> reveal_in_folder(const std::string& path);
CmdResult<std::string> save_file(const std::string& path, const std::vector<std::uint8_t>& bytes);
CmdResult<std::vector<std::uint8_t>> read_file(const std::string& path);
CmdResult<std::string> join_path(const std::string& dir, const std::string& filename);
CmdResult<std::nullptr_t> delete_file(const std::string& path);
CmdResult<std::string> app_documents_dir();
CmdResult<StoredFile> copy_into_documents(const std::string& src_path);
CmdResult<std::string> default_download_dir();
CmdResult<std::nullptr_t> close_splash(shell::App& app);

}  // namespace calvorin::commands
