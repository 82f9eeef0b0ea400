#pragma once
// The backup folder on disk: the snapshots the interface hands over, kept as
// files (the daily copy and the copy taken before a restore), the retention
// of the daily copies, the listing and the reading back, and the rescue
// copies of unreadable interface data. The text of a snapshot is never
// rewritten; only its marker is looked at.
#include <array>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/result.h"

namespace calvorin::sauvegarde {

namespace fs = std::filesystem;

template <class T>
using Result = db::Result<T, std::string>;

struct BackupWriteResult {
  std::string chemin;
  std::string dossier;
  std::uint64_t taille = 0;
  std::vector<std::string> supprimees;  // newest first
};

struct BackupEntry {
  std::string nom;
  std::string chemin;
  std::uint64_t taille = 0;
  std::string modifie;  // RFC 3339, local offset
};

// The business records a snapshot holds, as its text lists them: the
// profiles ("profiles"."all") and the top-level lists named below.
inline constexpr std::array<std::string_view, 6> kCountedSections = {"profiles", "clients",  "quotes",
                                                                     "invoices", "revenue", "expenses"};
struct RecordCounts {
  std::array<std::uint64_t, kCountedSections.size()> n{};
  std::uint64_t& of(int i) { return n[static_cast<std::size_t>(i)]; }
};

// What the day's backup in a folder holds, before a write replaces it.
struct DailyFile {
  std::string chemin;
  std::optional<RecordCounts> comptes;  // none when it cannot be read as a snapshot
};

struct Date {
  int y = 0, m = 0, d = 0;
};

// Documents/Calvorin/Sauvegardes of the user; nothing is created.
Result<fs::path> backup_default_folder();
// The trimmed `dossier` when it leaves some text, else the default folder.
Result<fs::path> resolve_backup_folder(const std::optional<std::string>& dossier);

// Removes the daily copies that the rule does not keep: the 30 newest, and
// the newest of each month from 11 months before `today` on. Returns the
// names removed, newest first; a folder that cannot be listed removes nothing.
std::vector<std::string> rotate_daily_backups(const fs::path& folder, Date today);

// "YYYY-MM-DDTHH:MM:SS[.fff|.ffffff|.fffffffff]+HH:MM" in local time.
std::string format_modifie(std::int64_t seconds, long nanoseconds);

// At most 60 characters of ASCII letters, digits, "_" and "."; others "-".
std::string sanitize_rescue_key(std::string_view cle);

// The commands. `now` is the local time to name files by.
Result<BackupWriteResult> ecrire(const std::optional<std::string>& dossier, const std::string& contenu,
                                 bool avant_restauration, std::time_t now);
// The day's backup (the name a write without `avant_restauration` would
// take at `now`) and its counts; none when there is no file of that name.
Result<std::optional<DailyFile>> comptes(const std::optional<std::string>& dossier, std::time_t now);
Result<std::vector<BackupEntry>> lister(const std::optional<std::string>& dossier);
Result<std::string> lire(const std::string& chemin);
Result<std::string> secours(const std::optional<std::string>& dossier, const std::string& cle,
                            const std::string& contenu, std::time_t now);

// The compact JSON replies.
std::string to_json(const BackupWriteResult& r);
std::string to_json(const std::vector<BackupEntry>& list);
std::string to_json(const std::optional<DailyFile>& f);

// Largest file read back.
inline constexpr std::uint64_t kMaxRead = 256ull * 1024 * 1024;

}  // namespace calvorin::sauvegarde
