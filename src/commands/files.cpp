/*
 * Does the disk and desktop work behind the interface: opening, revealing, saving, reading,
 * joining, deleting and copying, and swapping the splash window for the main one. The functions
 * that take a path refuse one holding a NUL before they make any system call with it, and report
 * failures as text in the result. Nothing is remembered between calls, so each one looks at the
 * disk again. copy_into_documents builds on app_documents_dir, which builds on app_data_folder,
 * and their errors pass up unchanged.
 */
#include "commands/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "journal/journal.h"
#include "platform/platform.h"
#include "shell/shell.h"

namespace calvorin::commands {
namespace fs = std::filesystem;

namespace {

constexpr const char* kIdentifier = "fr.calvorin.app";

std::string sys_error(int err) { return platform::system_error_text(err); }

// The system reads a path up to its first NUL: such a path would name
// another file than the one asked for.
bool holds_nul(const std::string& s) { return s.find('\0') != std::string::npos; }

std::string shown_with_nul(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\0') out += "\xE2\x90\x80";  // U+2400, the symbol for NUL
    else out += c;
  }
  return out;
}

// Puts a visible symbol in place of each NUL so that the user can see where it stands. Callers
// with another result type take the error text from this and wrap it again with fail.
CmdResult<std::nullptr_t> refuse_nul(const std::string& s) {
  return fail("Le chemin « " + shown_with_nul(s) +
              " » contient un caractère nul : il ne peut désigner aucun fichier. Renommez-le.");
}

// stat follows links, so a link whose target is gone counts as missing, and so does a path behind
// a folder that may not be searched.
bool examinable(const std::string& p) {
  struct stat st{};
  return ::stat(p.c_str(), &st) == 0;
}

bool is_link(const std::string& s) {
  return s.rfind("http://", 0) == 0 || s.rfind("https://", 0) == 0 || s.rfind("mailto:", 0) == 0;
}

// The path's last component as the messages name it ("a/b/" names b); empty
// when there is none ("/", "//", "", or a path ending in "." or "..").
std::string last_component(const std::string& p) {
  std::size_t end = p.size();
  while (end > 0 && p[end - 1] == '/') --end;
  std::size_t start = p.rfind('/', end == 0 ? 0 : end - 1);
  // For "a/b/", end is 3 once the last slash is skipped, the backward search from index 2 finds
  // the slash at 1, and start becomes 2, giving "b". With no slash before the name, or nothing but
  // slashes, start is 0.
  start = (start == std::string::npos || end == 0) ? 0 : start + 1;
  std::string name = p.substr(start, end - start);
  if (name == "." || name == "..") return {};
  return name;
}

bool is_space_only(const std::string& s) {
  for (unsigned char c : s)
    if (!(c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f')) return false;
  return true;
}

}  // namespace

CmdResult<fs::path> app_data_folder() {
  std::string why;
  auto dir = platform::app_data_dir(kIdentifier, &why);
  if (!dir) return fail(std::string("unknown path"));
  return *dir;
}

CmdResult<std::nullptr_t> open_path(const std::string& path) {
  if (holds_nul(path)) return refuse_nul(path);
  std::string target = path;
  // A web or mail link goes to the system unchanged. A file path must exist and is made absolute,
  // or kept as given if that fails.
  if (!is_link(path)) {
    if (!examinable(path))
      return fail(std::string("Ce fichier est introuvable — il a sans doute été déplacé ou supprimé depuis son "
                              "téléchargement. Régénérez-le (Aperçu → PDF)."));
    std::error_code ec;
    auto abs = fs::absolute(path, ec);
    if (!ec) target = abs.string();
  }
  if (auto err = platform::open_with_system(target)) return fail(*err);
  return nullptr;
}

CmdResult<std::nullptr_t> reveal_in_folder(const std::string& path) {
  if (holds_nul(path)) return refuse_nul(path);
  if (!examinable(path))
    return fail(std::string("Ce fichier est introuvable — il a sans doute été déplacé ou supprimé depuis "
                            "l'extérieur de Calvorin."));
  if (path.find('"') != std::string::npos)
    return fail(std::string("Ce nom de fichier contient un guillemet : impossible de le localiser dans "
                            "le gestionnaire de fichiers. Renommez-le."));
  std::error_code ec;
  auto abs = fs::absolute(path, ec);
  if (auto err = platform::show_in_file_manager(ec ? fs::path(path) : abs))
    return fail("Le gestionnaire de fichiers n'a pas pu être ouvert (" + *err + ").");
  return nullptr;
}

CmdResult<std::string> save_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  if (holds_nul(path)) return fail(refuse_nul(path).error());
  fs::path fp(path);
  if (fp.has_parent_path()) {
    std::error_code ec;
    fs::create_directories(fp.parent_path(), ec);
    if (ec) return fail(sys_error(ec.value()));
  }
  // Opening a FIFO for writing waits for a reader, on the main thread.
  struct stat target{};
  // stat follows links, so a link to a FIFO is caught too. When it fails, as it does for a new
  // file, the write below goes ahead and reports its own error.
  if (::stat(path.c_str(), &target) == 0 && (S_ISFIFO(target.st_mode) || S_ISSOCK(target.st_mode))) {
    std::string name = last_component(path);
    return fail("« " + (name.empty() ? path : name) +
                " » n'est pas un fichier ordinaire (tube ou prise) : Calvorin n'y écrit pas.");
  }
  // Beside the target and renamed over it where the system allows, so that a
  // failed write never leaves a half-written file in its place.
  auto written = platform::replace_file(
      path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  if (written.error) return fail(sys_error(written.error));
  struct stat after{};
  // A write can succeed without storing anything, as on /dev/null. The path is returned only if a
  // regular file of exactly bytes.size() bytes now stands there; for empty input that means a file
  // of 0 bytes.
  if (::stat(path.c_str(), &after) == 0 && S_ISREG(after.st_mode) &&
      static_cast<std::uint64_t>(after.st_size) == bytes.size())
    return path;
  return fail("Le fichier n'a pas pu etre enregistre sous ce nom. « " + fp.filename().string() +
              " » designe un fichier special du systeme ou un chemin invalide : renommez le document "
              "puis reessayez.");
}

CmdResult<std::vector<std::uint8_t>> read_file(const std::string& path) {
  if (holds_nul(path)) return fail(refuse_nul(path).error());
  // Without O_NONBLOCK, opening a FIFO waits for a writer on the main thread;
  // a device such as /dev/zero never ends. Only a plain file of bounded size
  // is read.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return fail(sys_error(errno));
  struct stat st{};
  // Asking about the open descriptor rather than the path describes the very file read below, even
  // if the name is replaced meanwhile. errno is saved before close, which may change it.
  if (::fstat(fd, &st) != 0) {
    int e = errno;
    ::close(fd);
    return fail(sys_error(e));
  }
  // Opening a folder read-only can succeed, so it has to be refused here.
  if (S_ISDIR(st.st_mode)) {
    ::close(fd);
    return fail(sys_error(EISDIR));
  }
  std::string name = last_component(path);
  if (name.empty()) name = path;
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return fail("« " + name + " » n'est pas un fichier ordinaire (tube, périphérique ou prise) : Calvorin ne le lit pas.");
  }
  auto too_big = [&] {
    return fail("« " + name + " » dépasse " + std::to_string(kReadFileLimit >> 20) +
                " Mio : ce fichier est trop gros pour être lu par Calvorin.");
  };
  // The limit is 256 << 20, or 268,435,456 bytes: a file of exactly that size is read, one byte
  // more is refused.
  if (static_cast<std::uint64_t>(st.st_size) > kReadFileLimit) {
    ::close(fd);
    return too_big();
  }
  std::vector<std::uint8_t> out;
  // The size only reserves room. The loop goes on until read returns 0, so a file that reports
  // size 0 but has content is still read.
  if (st.st_size > 0) out.reserve(static_cast<size_t>(st.st_size));
  std::uint8_t buf[65536];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      return fail(sys_error(e));
    }
    if (n == 0) break;
    // A file that grows while it is read is held to the same limit.
    if (out.size() + static_cast<size_t>(n) > kReadFileLimit) {
      ::close(fd);
      return too_big();
    }
    out.insert(out.end(), buf, buf + n);
  }
  ::close(fd);
  return out;
}

CmdResult<std::string> join_path(const std::string& dir, const std::string& filename) {
  auto refuse = [&] {
    return fail("Nom de fichier invalide : « " + filename +
                " ». Indiquez un simple nom de fichier, sans dossier ni lettre de lecteur.");
  };
  if (holds_nul(dir)) return fail(refuse_nul(dir).error());
  if (holds_nul(filename)) return fail(refuse_nul(filename).error());
  if (filename.empty() || is_space_only(filename)) return refuse();
  if (filename.find(':') != std::string::npos) return refuse();  // drive letters, streams, prefixes
  if (filename.find('/') != std::string::npos || filename.find('\\') != std::string::npos) return refuse();
  if (filename == "." || filename == "..") return refuse();
  // A separator is added only when dir does not end in one: "/tmp" and "/tmp/" both give
  // "/tmp/a.pdf" for "a.pdf". An empty dir gives the bare name, a relative path.
  if (dir.empty() || dir.back() == '/' || dir.back() == '\\') return dir + filename;
  return dir + "/" + filename;
}

CmdResult<std::nullptr_t> delete_file(const std::string& path) {
  if (holds_nul(path)) return refuse_nul(path);
  std::string name = last_component(path);
  if (name.empty())  // a root or a parent is never a file to delete
    return fail("« " + path + " » n'a pas pu être supprimé (" + sys_error(EISDIR) +
                "). Le fichier est TOUJOURS sur le disque.");
  // lstat looks at the link itself, just as unlink removes the link and not its target. A link
  // whose target is gone is therefore found and deleted, where stat would report it as absent.
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0) {
    // Only a path that is not there counts as deleted.
    if (errno == ENOENT || errno == ENOTDIR) return nullptr;
    return fail("« " + name + " » n'a pas pu être supprimé (" + sys_error(errno) +
                "). Le fichier est TOUJOURS sur le disque.");
  }
  if (::unlink(path.c_str()) != 0) {
    int e = errno;
    if (e == EBUSY || e == ETXTBSY)
      return fail("« " + name +
                  " » est ouvert dans une autre application (lecteur PDF, aperçu du gestionnaire de fichiers…). Le "
                  "fichier est TOUJOURS sur le disque : fermez l'application qui l'utilise, puis réessayez.");
    if (e == EACCES || e == EPERM || e == EROFS)
      return fail("« " + name +
                  " » n'a pas pu être supprimé : le fichier est en lecture seule ou protégé. Il est TOUJOURS "
                  "sur le disque.");
    return fail("« " + name + " » n'a pas pu être supprimé (" + sys_error(e) +
                "). Le fichier est TOUJOURS sur le disque.");
  }
  // Success from unlink is not enough: the path is looked up again, and finding something there
  // counts as a failure.
  if (::lstat(path.c_str(), &st) == 0)
    return fail("« " + name +
                " » n'a pas pu être retiré du disque : une application le garde ouvert. Fermez-la puis "
                "réessayez.");
  return nullptr;
}

CmdResult<std::string> app_documents_dir() {
  auto base = app_data_folder();
  if (!base) return fail(base.error());
  fs::path docs = base.value() / "Documents";
  std::error_code ec;
  // An existing folder is not an error, so this can run on each call.
  fs::create_directories(docs, ec);
  if (ec) return fail(sys_error(ec.value()));
  return docs.string();
}

CmdResult<StoredFile> copy_into_documents(const std::string& src_path) {
  if (holds_nul(src_path)) return fail(refuse_nul(src_path).error());
  auto docs = app_documents_dir();
  if (!docs) return fail(docs.error());
  fs::path src(src_path);
  std::string name = src.filename().string();
  // A path ending in a slash has an empty file name and is refused here, before anything is
  // copied.
  if (name.empty() || name == "." || name == ".." || !journal::valid_utf8(name))
    return fail(std::string("Nom de fichier invalide"));
  auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                    std::chrono::system_clock::now().time_since_epoch())
                    .count();
  // The time in microseconds keeps copies of files with the same name apart: at 1234567, bilan.pdf
  // is stored as 1234567-bilan.pdf. The returned name stays bilan.pdf; only the path has the
  // prefix.
  fs::path dest = fs::path(docs.value()) / (std::to_string(micros) + "-" + name);
  std::error_code ec;
  fs::copy_file(src, dest, fs::copy_options::overwrite_existing, ec);
  if (ec) return fail(sys_error(ec.value()));
  // Measured on the copy, so the size returned is that of the stored file.
  auto size = fs::file_size(dest, ec);
  if (ec) return fail(sys_error(ec.value()));
  return StoredFile{dest.string(), name, static_cast<std::uint64_t>(size)};
}

CmdResult<std::string> default_download_dir() {
  auto d = platform::download_dir();
  if (!d) return fail(std::string("unknown path"));
  return d->string();
}

CmdResult<std::nullptr_t> close_splash(shell::App& app) {
  // The order matters: the main window is shown before it is given the focus, which a hidden
  // window cannot take.
  app.close_window("splashscreen");
  app.show_window("main");
  app.focus_window("main");
  return nullptr;
}

}  // namespace calvorin::commands
