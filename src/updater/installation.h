#pragma once
// Who replaces the running program with a new version: the program itself
// (a per-user installation, a copied or built tree) or the system's package
// manager (the Debian package, a copy another user owns).
#include <filesystem>
#include <string_view>

namespace calvorin::updater {

// The one sentence both views show instead of offering the download.
inline constexpr std::string_view kSystemInstallText =
    "Cette installation se met à jour avec le gestionnaire de paquets du système.";

// Whether `exe` is the system's to replace: a file another user owns, one the
// user may not replace (the file or its folder not writable), or one a
// package of the system lists (dpkg -S).
bool installed_by_system(const std::filesystem::path& exe);

}  // namespace calvorin::updater
