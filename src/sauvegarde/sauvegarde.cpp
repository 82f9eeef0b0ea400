/*
 * Writes, lists, reads and thins out JSON snapshot files in a backup folder, and puts rescue
 * copies of data in a subfolder. ecrire checks the text first, then makes the folder, writes a
 * temporary file, renames it to a dated name and only after that removes old daily files. lister,
 * comptes and the rotation recognise backups by those names, so backup_name and their filters must
 * change together. comptes reads through lire, then counts records with SnapshotSax. Failures come
 * back as a Result with a French message, and no state is kept between calls.
 */
#include "sauvegarde/sauvegarde.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <nlohmann/json.hpp>

#include "journal/journal.h"
#include "json/json.h"
#include "platform/platform.h"

namespace calvorin::sauvegarde {

namespace {

using db::fail;

std::string sys_error(int err) { return platform::system_error_text(err); }
// For messages, replies and the journal only; file calls keep using the path itself, whose bytes
// may not be valid text.
std::string path_text(const fs::path& p) { return journal::valid_text(p.string()); }

constexpr std::string_view kPrefix = "calvorin-";
constexpr std::string_view kSafety = "avant-restauration-";

bool starts_with(std::string_view s, std::string_view p) { return s.size() >= p.size() && s.substr(0, p.size()) == p; }
bool ends_with(std::string_view s, std::string_view p) {
  return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

// Unicode white space at either end, as the folder setting may carry it.
std::size_t space_len_at(std::string_view s, std::size_t i) {
  // Returns the length in bytes of the white space that starts at i, or 0 when there is none. i
  // must be below s.size().
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
  // substr stops at the end of the text, so a sequence cut short there does not match and nothing
  // is read past the end.
  auto is = [&](std::string_view seq) { return s.substr(i, seq.size()) == seq; };
  static constexpr std::string_view kSeqs[] = {
      "\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83",
      "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89",
      "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};
  for (auto seq : kSeqs)
    if (is(seq)) return seq.size();
  return 0;
}

// Trims from both ends in whole code points, leaving inner spaces alone. Text made only of white
// space gives an empty string, which resolve_backup_folder takes as no setting.
std::string trim_unicode(std::string_view s) {
  std::size_t b = 0;
  while (b < s.size()) {
    std::size_t n = space_len_at(s, b);
    if (n == 0) break;
    b += n;
  }
  std::size_t e = s.size();
  while (e > b) {
    // Step back over one code point and test it.
    std::size_t k = e - 1;
    while (k > b && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80) --k;
    // The white space must fill the whole step. For "a" followed by C2 A0, k lands on C2 and the
    // lengths agree at 2; for an ordinary letter the length is 0 and the loop ends.
    if (space_len_at(s, k) != e - k) break;
    e = k;
  }
  return std::string(s.substr(b, e - b));
}

std::tm local_tm(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}

std::string strftime_text(const std::tm& tm, const char* pattern) {
  char buf[64];
  // strftime returns 0 when the result does not fit, which gives an empty string instead of an
  // unfinished buffer.
  std::size_t n = std::strftime(buf, sizeof buf, pattern, &tm);
  return std::string(buf, n);
}

// The century rule matters: 2000 is a leap year, 1900 is not.
bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Accepts exactly YYYY-MM-DD with a day that exists: "2024-02-29" passes, "2023-02-29" and
// "2024-2-29" do not. Rotation relies on this to leave files with other names alone.
std::optional<Date> read_date(std::string_view s) {
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return std::nullopt;
  auto digits = [&](std::size_t from, std::size_t n, int& out) {
    out = 0;
    for (std::size_t i = from; i < from + n; ++i) {
      if (s[i] < '0' || s[i] > '9') return false;
      out = out * 10 + (s[i] - '0');
    }
    return true;
  };
  Date d;
  if (!digits(0, 4, d.y) || !digits(5, 2, d.m) || !digits(8, 2, d.d)) return std::nullopt;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month is checked before it indexes kDays, which has 12 entries.
  if (d.m < 1 || d.m > 12 || d.d < 1) return std::nullopt;
  int max = kDays[d.m - 1] + (d.m == 2 && leap(d.y) ? 1 : 0);
  if (d.d > max) return std::nullopt;
  return d;
}

// Resolves the folder and creates it with its missing parents; a folder that already exists is a
// success.
Result<fs::path> make_folder(const std::optional<std::string>& dossier) {
  auto folder = resolve_backup_folder(dossier);
  if (!folder) return folder;
  std::error_code ec;
  fs::create_directories(folder.value(), ec);
  if (ec || !fs::is_directory(folder.value())) {
    // With no error code but no folder either, the path names something else, so ENOTDIR supplies
    // the reason.
    int err = ec ? ec.value() : ENOTDIR;
    return fail("Impossible de créer le dossier de sauvegarde « " + path_text(folder.value()) +
                " » : " + sys_error(err) + ". Choisissez un autre dossier dans Paramètres → Sauvegarde & données.");
  }
  return folder;
}

// The marker check reads the text once, keeping only the top-level "app" and
// the number of business records; the snapshot is never held as a tree.
class SnapshotSax : public nlohmann::json_sax<nlohmann::json> {
 public:
  // check_marker needs both flags: object says that the root is an object, marked that its "app"
  // member is the string "calvorin".
  bool object = false;
  bool marked = false;
  std::string error;
  RecordCounts counts;

  bool null() override { return scalar(false); }
  bool boolean(bool) override { return scalar(false); }
  bool number_integer(number_integer_t) override { return scalar(false); }
  bool number_unsigned(number_unsigned_t) override { return scalar(false); }
  bool number_float(number_float_t, const string_t&) override { return scalar(false); }
  // Only a string can be the marker; the other scalar callbacks pass false and still count as list
  // elements.
  bool string(string_t& s) override { return scalar(s == "calvorin"); }
  bool binary(binary_t&) override { return scalar(false); }
  bool start_object(std::size_t) override {
    if (depth_ == 0) object = true;
    // depth_ is the number of open containers. At depth 1 an object is a direct member of the
    // root, so in_profiles_ is set only for the root's own profiles section, not for a deeper key
    // of the same name.
    if (depth_ == 1) in_profiles_ = section_ == kProfiles;
    enter();
    return true;
  }
  bool key(string_t& k) override {
    if (depth_ == 1) {
      at_app_ = k == "app";
      // The section is cleared at each root key, so an uncounted member does not inherit the
      // previous one's index.
      section_ = -1;
      for (std::size_t i = 0; i < kCountedSections.size(); ++i)
        if (k == kCountedSections[i]) section_ = static_cast<int>(i);
    }
    if (depth_ == 2) at_all_ = in_profiles_ && k == "all";
    return true;
  }
  bool end_object() override { return leave(); }
  bool start_array(std::size_t) override {
    // Most sections are arrays directly under the root, while profiles are counted from the array
    // "all" inside their object. In {"profiles":{"all":[{},{}]}} the array opens at depth 2 and
    // the count for section 0 becomes 2.
    int list = depth_ == 1 && section_ >= 0 && section_ != kProfiles ? section_
               : depth_ == 2 && at_all_                              ? kProfiles
                                                                     : -1;
    enter();
    if (list >= 0) {
      // A repeated member replaces the earlier one, as in every reader of ours.
      list_ = list, list_depth_ = depth_;
      counts.of(list) = 0;
    }
    return true;
  }
  bool end_array() override { return leave(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    error = e.what();
    // Returning false stops the parse; check_marker then reports the text kept in error.
    return false;
  }

 private:
  static constexpr int kProfiles = 0;
  void enter() {
    // Counted before the depth grows, so an object is counted at the depth of the list that holds
    // it and its own members are not.
    count_element();
    // A container standing as the value of "app" is no marker.
    if (depth_ == 1 && at_app_) marked = false, at_app_ = false;
    ++depth_;
  }
  bool leave() {
    --depth_;
    // Leaving the counted array ends the counting. Closing one of its elements only brings the
    // depth back to list_depth_, so counting goes on.
    if (depth_ < list_depth_) list_depth_ = 0;
    if (depth_ <= 1) in_profiles_ = false, at_all_ = false;
    return true;
  }
  bool scalar(bool is_marker) {
    count_element();
    if (depth_ == 1 && at_app_) {
      marked = is_marker;  // a later "app" wins, as in every reader of ours
      at_app_ = false;
    }
    return true;
  }
  void count_element() {
    // A list_depth_ of 0 means no counted array is open. Deeper values, such as the lines inside a
    // document, have a greater depth and are skipped.
    if (list_depth_ != 0 && depth_ == list_depth_) ++counts.of(list_);
  }
  int depth_ = 0;
  bool at_app_ = false;
  int section_ = -1;
  bool in_profiles_ = false;
  bool at_all_ = false;
  int list_ = -1;
  int list_depth_ = 0;
};

std::string reader_text(std::string what) {
  // "[json.exception.parse_error.101] parse error at line 1, column 2: ..." → the part after the tag.
  if (auto close = what.find("] "); what.rfind("[json.exception.", 0) == 0 && close != std::string::npos)
    what = what.substr(close + 2);
  return what;
}

// Gives the record counts of a snapshot, or the reason it is refused. ecrire runs it before
// touching the disk, and comptes uses it to count.
Result<RecordCounts> check_marker(const std::string& contenu) {
  SnapshotSax sax;
  // The final true asks for strict parsing: text left after the JSON value makes it invalid.
  bool ok = nlohmann::json::sax_parse(contenu, &sax, nlohmann::json::input_format_t::json, true);
  if (!ok) return fail("Contenu de sauvegarde invalide : " + reader_text(sax.error));
  if (!sax.object || !sax.marked) return fail(std::string("Contenu de sauvegarde invalide : ce n'est pas une sauvegarde Calvorin."));
  return sax.counts;
}

// A rename is recorded in the folder, so the folder needs its own flush for the new name to
// survive a crash.
int fsync_folder(const fs::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  int rc = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  // Some file systems cannot flush a folder; the rename stands all the same.
  return (rc == EINVAL || rc == EROFS) ? 0 : rc;
}

// Writes the whole text to fd; errno on failure.
int write_all(int fd, const std::string& text) {
  const char* p = text.data();
  std::size_t left = text.size();
  // write may take only part of the text, so the loop goes on from where it stopped; a signal
  // repeats the call, and empty text returns 0 without writing.
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return 0;
}

bool safe_unlink(const fs::path& p) { return ::unlink(p.c_str()) == 0; }

// Keeps the text after a NUL visible in messages: the byte is replaced by a printable three-byte
// sequence, as the rest could otherwise be cut off.
std::string mask_nul(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\0') out += "\xE2\x90\x80";
    else out += c;
  }
  return out;
}

// A daily name such as "calvorin-2024-03-05.json" is the same all day, so a later backup replaces
// the earlier one. A copy made before a restore carries the time as well and has a longer name,
// which keeps it out of the rotation.
std::string backup_name(const std::tm& tm, bool avant_restauration) {
  return avant_restauration
             ? std::string(kPrefix) + std::string(kSafety) + strftime_text(tm, "%Y-%m-%d-%H%M%S") + ".json"
             : std::string(kPrefix) + strftime_text(tm, "%Y-%m-%d") + ".json";
}

// Temporary files of writes that ended before `started` (killed, or from
// before the removal after a failure) only hold space, which a nearly full
// disk needs for this write. A write still running elsewhere is younger.
void remove_leftover_temps(const fs::path& folder, const timespec& started) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // Both ends of the name must match the temporary names that ecrire builds, so other files in a
    // folder chosen by the user stay.
    if (!starts_with(name, kPrefix) || !ends_with(name, ".json.tmp")) continue;
    struct stat st{};
    // lstat does not follow links, so a symbolic link with a matching name is skipped, not judged
    // by its target.
    if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    // Seconds are compared first and nanoseconds only when they are equal; a file with exactly the
    // start time is kept.
    const bool older = st.st_mtim.tv_sec < started.tv_sec ||
                       (st.st_mtim.tv_sec == started.tv_sec && st.st_mtim.tv_nsec < started.tv_nsec);
    if (older) (void)safe_unlink(it->path());
  }
}

}  // namespace

Result<fs::path> backup_default_folder() {
  auto docs = platform::documents_dir();
  if (!docs) return fail(std::string("Dossier Documents introuvable : aucun dossier personnel (HOME) n'est défini."));
  return *docs / "Calvorin" / "Sauvegardes";
}

// Gives the trimmed setting as the folder, or the default when it is absent or blank. It creates
// nothing, which lets comptes look without leaving an empty folder behind.
Result<fs::path> resolve_backup_folder(const std::optional<std::string>& dossier) {
  if (dossier) {
    std::string t = trim_unicode(*dossier);
    // A path passed as a C string ends at its first NUL, so such a setting would otherwise name a
    // different folder than the one shown.
    if (t.find('\0') != std::string::npos)
      return fail("Impossible de créer le dossier de sauvegarde « " + mask_nul(t) +
                  " » : le chemin contient un caractère nul. Choisissez un autre dossier dans Paramètres → Sauvegarde & "
                  "données.");
    if (!t.empty()) return fs::path(t);
  }
  return backup_default_folder();
}

// Keeps the 30 newest daily files plus the newest of each month in a 12-month window, deletes the
// other daily files and returns the names actually deleted.
std::vector<std::string> rotate_daily_backups(const fs::path& folder, Date today) {
  struct Candidate {
    std::string name;
    Date date;
  };
  std::vector<Candidate> cands;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return {};
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return {};
    std::string name = it->path().filename().string();
    // A daily name has 9 prefix characters, 10 for the date and 5 for ".json", 24 in all. The
    // longer names of copies made before a restore fail this test.
    if (name.size() != 24 || !starts_with(name, kPrefix) || !ends_with(name, ".json")) continue;
    if (auto d = read_date(std::string_view(name).substr(9, 10))) cands.push_back({name, *d});
  }
  // The date in the name orders the same as the name itself.
  std::sort(cands.begin(), cands.end(), [](const Candidate& a, const Candidate& b) { return a.name > b.name; });
  std::vector<bool> keep(cands.size(), false);
  for (std::size_t i = 0; i < cands.size() && i < 30; ++i) keep[i] = true;
  // Months are numbered 12 * year + month, so they run on across a new year. For March 2024 the
  // number is 24291 and the window starts at 24280, April 2023: twelve months with the current
  // one.
  const int window = 12 * today.y + today.m - 11;
  int last_month = -1;
  for (std::size_t i = 0; i < cands.size(); ++i) {
    int month = 12 * cands[i].date.y + cands[i].date.m;
    if (month < window) continue;
    // The month's newest file may already be among the 30; marking it again changes nothing.
    if (month != last_month) keep[i] = true;  // newest first: the first met is the month's newest
    last_month = month;
  }
  std::vector<std::string> removed;
  for (std::size_t i = 0; i < cands.size(); ++i) {
    if (keep[i]) continue;
    // A file that could not be removed is left out of the result, so the caller reports only real
    // deletions.
    if (safe_unlink(folder / cands[i].name)) removed.push_back(cands[i].name);
  }
  return removed;
}

// Formats a time as local ISO 8601 with its UTC offset, for example
// "2024-03-05T14:25:30.120+01:00".
std::string format_modifie(std::int64_t seconds, long ns) {
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm = local_tm(t);
  std::string out = strftime_text(tm, "%Y-%m-%dT%H:%M:%S");
  if (ns > 0) {
    char frac[16];
    // The shortest of 3, 6 or 9 digits that loses nothing is used: 120000000 ns gives ".120", 1000
    // ns ".000001" and 1500 ns ".000001500". A whole second gets no fraction.
    if (ns % 1000000 == 0) std::snprintf(frac, sizeof frac, ".%03ld", ns / 1000000);
    else if (ns % 1000 == 0) std::snprintf(frac, sizeof frac, ".%06ld", ns / 1000);
    else std::snprintf(frac, sizeof frac, ".%09ld", ns);
    out += frac;
  }
  long off = tm.tm_gmtoff;
  char zone[16];
  // The sign is taken off before dividing, so that hours and minutes are both positive: -12600
  // seconds becomes "-03:30" and 19800 "+05:30".
  long a = off < 0 ? -off : off;
  std::snprintf(zone, sizeof zone, "%c%02ld:%02ld", off < 0 ? '-' : '+', (a / 3600) % 100, (a % 3600) / 60);
  out += zone;
  return out;
}

// Makes a key usable inside a file name: ASCII letters, digits, '_' and '.' stay, and each other
// character becomes one '-'. A '/' is replaced too, so the key cannot point to another folder.
std::string sanitize_rescue_key(std::string_view cle) {
  std::string out;
  std::size_t i = 0;
  int count = 0;
  // The limit is 60 characters, not bytes, which bounds the length of the final file name.
  while (i < cle.size() && count < 60) {
    unsigned char c = static_cast<unsigned char>(cle[i]);
    std::size_t len = 1;
    if (c >= 0xC0) {
      // The lead byte gives the length of the sequence, so an accented letter yields one dash and
      // not two: "a/é" becomes "a--".
      len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
      std::size_t k = 1;
      while (k < len && i + k < cle.size() && (static_cast<unsigned char>(cle[i + k]) & 0xC0) == 0x80) ++k;
      len = k;  // a cut sequence counts as one character
    }
    bool plain = len == 1 && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                              c == '_' || c == '.');
    out += plain ? static_cast<char>(c) : '-';
    i += len;
    ++count;
  }
  return out;
}

// Writes contenu as the backup of the local day of now, or as a timed copy when avant_restauration
// is set, then rotates the daily files. Nothing is deleted by the rotation unless the new file is
// in place.
Result<BackupWriteResult> ecrire(const std::optional<std::string>& dossier, const std::string& contenu,
                                 bool avant_restauration, std::time_t now) {
  // Taken before any work, so the clean-up compares temporary files with the start of this call.
  // It is the real clock and not now, which the caller supplies for the name.
  timespec started{};
  ::clock_gettime(CLOCK_REALTIME, &started);
  if (auto m = check_marker(contenu); !m) return fail(std::move(m).error());
  auto made = make_folder(dossier);
  if (!made) return fail(std::move(made).error());
  // A copy is taken because the same folder serves for the clean-up, the paths, the flush and the
  // rotation.
  const fs::path folder = made.value();
  remove_leftover_temps(folder, started);

  std::tm tm = local_tm(now);
  const std::string name = backup_name(tm, avant_restauration);
  const fs::path final_path = folder / name;
  // Drops "json" and keeps the dot, giving "calvorin-2024-03-05.json.tmp". It sits in the same
  // folder because rename cannot move a file between file systems.
  const fs::path tmp = folder / (name.substr(0, name.size() - 4) + "json.tmp");

  // Temporary file, flushed to the disk before it takes the final name, and
  // the folder flushed after: a crash leaves the old complete file or the new
  // one, never an empty or partial one under the final name. A failed write
  // removes it, or a full disk would stay full.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return fail("Écriture impossible : " + sys_error(errno));
  if (int err = write_all(fd, contenu)) {
    ::close(fd);
    (void)safe_unlink(tmp);
    return fail("Écriture impossible : " + sys_error(err));
  }
  if (::fsync(fd) != 0) {
    // errno is kept before close and unlink, which could replace it with their own error.
    int err = errno;
    ::close(fd);
    (void)safe_unlink(tmp);
    return fail("Écriture impossible : " + sys_error(err));
  }
  struct stat st{};
  // The size on disk is compared with the text as a last check before the earlier file of that day
  // is replaced.
  bool size_ok = ::fstat(fd, &st) == 0 && static_cast<std::uint64_t>(st.st_size) == contenu.size();
  // close can still report a delayed write error, so its failure counts as an incomplete file.
  if (::close(fd) != 0) size_ok = false;
  if (!size_ok) {
    (void)safe_unlink(tmp);
    return fail(std::string("Le fichier de sauvegarde écrit est incomplet (disque plein ?)."));
  }
  // rename replaces an existing file of the same name in one step, so readers find either the old
  // backup or the new one.
  if (::rename(tmp.c_str(), final_path.c_str()) != 0) {
    int err = errno;
    (void)safe_unlink(tmp);
    return fail("Finalisation de la sauvegarde impossible : " + sys_error(err));
  }
  (void)fsync_folder(folder);

  BackupWriteResult r;
  r.chemin = path_text(final_path);
  r.dossier = path_text(folder);
  r.taille = contenu.size();
  // Runs after the rename, so today's file is among the candidates, and uses the same broken-down
  // time as the name. tm counts years from 1900 and months from 0, hence the two additions.
  r.supprimees = rotate_daily_backups(folder, Date{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday});
  std::string rotation;
  if (!r.supprimees.empty())
    rotation = " — rotation : " + std::to_string(r.supprimees.size()) + " ancienne(s) supprimée(s)";
  journal::journal_log("INFO", "sauvegarde",
                       "Sauvegarde écrite : " + r.chemin + " (" + std::to_string(r.taille) + " octets)" + rotation);
  return r;
}

// Reports today's daily file with its record counts. The outer optional is empty when there is no
// such file; the inner one is empty when the file exists but cannot be read or is no valid
// snapshot.
Result<std::optional<DailyFile>> comptes(const std::optional<std::string>& dossier, std::time_t now) {
  auto folder = resolve_backup_folder(dossier);
  if (!folder) return fail(std::move(folder).error());
  const fs::path file = folder.value() / backup_name(local_tm(now), false);
  struct stat st{};
  // Only the two errors that mean "not there" give an empty answer. After another error the file
  // is still reported, without counts, so trouble is not taken for an absent backup.
  if (::lstat(file.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR)) return std::optional<DailyFile>();
  DailyFile out{path_text(file), std::nullopt};
  if (auto text = lire(file.string()))
    if (auto counts = check_marker(text.value())) out.comptes = counts.value();
  return std::optional<DailyFile>(std::move(out));
}

// Lists daily files and the copies made before a restore. make_folder creates a missing folder
// first, so a first use gives an empty list and not an error.
Result<std::vector<BackupEntry>> lister(const std::optional<std::string>& dossier) {
  auto made = make_folder(dossier);
  if (!made) return fail(std::move(made).error());
  const fs::path folder = made.value();
  auto refuse = [&](int err) {
    return fail("Lecture du dossier « " + path_text(folder) + " » impossible : " + sys_error(err));
  };
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return refuse(ec.value());
  std::vector<BackupEntry> out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return refuse(ec.value());
    std::string name = it->path().filename().string();
    if (name.size() <= 8 || !starts_with(name, kPrefix) || !ends_with(name, ".json")) continue;
    struct stat st{};
    // stat follows a link to describe its target; when that fails, lstat describes the link
    // itself, so a broken link still appears. An entry that fails both is skipped, for instance
    // one deleted meanwhile.
    if (::stat(it->path().c_str(), &st) != 0 && ::lstat(it->path().c_str(), &st) != 0) continue;
    BackupEntry e;
    e.nom = journal::valid_text(name);
    e.chemin = path_text(it->path());
    e.taille = static_cast<std::uint64_t>(st.st_size);
    e.modifie = format_modifie(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    out.push_back(std::move(e));
  }
  // A failed increment may leave the iterator at its end, which stops the loop without its inner
  // check; this test keeps a partial list from passing as complete.
  if (ec) return refuse(ec.value());
  // Entries with the same modification text stay in the order the folder gave them.
  std::stable_sort(out.begin(), out.end(), [](const BackupEntry& a, const BackupEntry& b) { return a.modifie > b.modifie; });
  return out;
}

// Reads a whole snapshot file after checking its extension, kind, size and encoding. It does not
// look for the Calvorin marker; comptes calls check_marker on the result.
Result<std::string> lire(const std::string& chemin) {
  std::string_view name = chemin;
  if (auto slash = name.rfind('/'); slash != std::string_view::npos) name = name.substr(slash + 1);
  // The dot is searched in the last path component only, so a dot in a folder name does not count.
  // The case is ignored: "X.JSON" is accepted, a name without a dot is not.
  auto dot = name.rfind('.');
  std::string ext = dot == std::string_view::npos ? std::string() : std::string(name.substr(dot + 1));
  for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext != "json") return fail(std::string("Seul un fichier de sauvegarde .json peut être restauré."));

  auto refuse = [&](const std::string& why) { return fail("Lecture de « " + mask_nul(chemin) + " » impossible : " + why); };
  // Tested before the open, which would stop at the NUL and read another file than the one whose
  // extension was checked.
  if (chemin.find('\0') != std::string::npos) return refuse("le chemin contient un caractère nul.");
  // Non-blocking open: a pipe or a device named *.json must not hang the window.
  int fd = ::open(chemin.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return refuse(sys_error(errno));
  struct stat st{};
  if (::fstat(fd, &st) != 0) {
    int err = errno;
    ::close(fd);
    return refuse(sys_error(err));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return refuse(S_ISDIR(st.st_mode) ? sys_error(EISDIR) : std::string("ce n'est pas un fichier ordinaire."));
  }
  // Refuses by the reported size before any memory is reserved for the content.
  if (static_cast<std::uint64_t>(st.st_size) > kMaxRead) {
    ::close(fd);
    return fail("Le fichier « " + journal::valid_text(chemin) +
                " » dépasse 256 Mio : ce ne peut pas être une sauvegarde Calvorin, il n'a pas été lu.");
  }
  std::string out;
  out.reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
  // Reads to the end of the file and not just st_size bytes, since the file may change after
  // fstat.
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return refuse(sys_error(err));
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
    // The limit is checked again on what was really read, for a file that grew meanwhile. It can
    // be passed by at most one 64 KiB block before the read stops.
    if (out.size() > kMaxRead) {
      ::close(fd);
      return fail("Le fichier « " + journal::valid_text(chemin) +
                  " » dépasse 256 Mio : ce ne peut pas être une sauvegarde Calvorin, il n'a pas été lu.");
    }
  }
  ::close(fd);
  // The result goes on to JSON readers as text, so invalid bytes are refused here with a clear
  // reason.
  if (!json::valid_utf8(out)) return refuse("le fichier n'est pas un texte UTF-8 valide.");
  return out;
}

// Copies contenu as it is, without check_marker, into the subfolder "Secours" and returns the path
// as text. lister does not look into subfolders, and the .txt ending makes lire refuse these
// files.
Result<std::string> secours(const std::optional<std::string>& dossier, const std::string& cle,
                            const std::string& contenu, std::time_t now) {
  auto made = make_folder(dossier);
  if (!made) return fail(std::move(made).error());
  const fs::path sub = made.value() / "Secours";
  std::error_code ec;
  fs::create_directories(sub, ec);
  if (ec || !fs::is_directory(sub)) return fail("Dossier de secours impossible : " + sys_error(ec ? ec.value() : ENOTDIR));
  const fs::path file =
      sub / ("secours-" + sanitize_rescue_key(cle) + "-" + strftime_text(local_tm(now), "%Y-%m-%d-%H%M%S") + ".txt");
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return fail("Copie de secours impossible : " + sys_error(errno));
  int err = write_all(fd, contenu);
  // Flush and close each run, but only the first error is kept, as it is the one that explains the
  // failure.
  if (!err && ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && !err) err = errno;
  if (err) return fail("Copie de secours impossible : " + sys_error(err));
  std::string path = path_text(file);
  journal::journal_log("AVERT", "sauvegarde", "Données illisibles de « " + cle + " » copiées dans " + path);
  return path;
}

std::string to_json(const BackupWriteResult& r) {
  std::string out = "{\"chemin\":";
  json::write_string(out, r.chemin);
  out += ",\"dossier\":";
  json::write_string(out, r.dossier);
  out += ",\"taille\":";
  json::write_u64(out, r.taille);
  out += ",\"supprimees\":[";
  for (std::size_t i = 0; i < r.supprimees.size(); ++i) {
    if (i) out += ',';
    // These names come straight from the folder, while chemin and dossier were already passed
    // through path_text when the result was built.
    json::write_string(out, journal::valid_text(r.supprimees[i]));
  }
  out += "]}";
  return out;
}

// Writes the entries in the order of the list, so the order set by lister reaches the reader; no
// entries gives "[]".
std::string to_json(const std::vector<BackupEntry>& list) {
  std::string out = "[";
  for (std::size_t i = 0; i < list.size(); ++i) {
    const auto& e = list[i];
    if (i) out += ',';
    out += "{\"nom\":";
    json::write_string(out, e.nom);
    out += ",\"chemin\":";
    json::write_string(out, e.chemin);
    out += ",\"taille\":";
    json::write_u64(out, e.taille);
    out += ",\"modifie\":";
    json::write_string(out, e.modifie);
    out += '}';
  }
  out += ']';
  return out;
}

// Three answers are possible: null when there is no file today, an object with "comptes":null when
// the file could not be counted, and an object with one number per section.
std::string to_json(const std::optional<DailyFile>& f) {
  if (!f) return "null";
  std::string out = "{\"chemin\":";
  json::write_string(out, f->chemin);
  out += ",\"comptes\":";
  if (!f->comptes) return out + "null}";
  RecordCounts c = *f->comptes;
  out += '{';
  // The index into kCountedSections is also the index for of(), so the order of the names must
  // match the order in which RecordCounts numbers its members.
  for (std::size_t i = 0; i < kCountedSections.size(); ++i) {
    if (i) out += ',';
    json::write_string(out, std::string(kCountedSections[i]));
    out += ':';
    json::write_u64(out, c.of(static_cast<int>(i)));
  }
  return out + "}}";
}

}  // namespace calvorin::sauvegarde
