/*
 * Seals named secrets with AES-256-GCM under one random 32-byte key kept in a file in the
 * configuration folder, and opens them again. dpapi_protect loads the key, creating it on first
 * use, and writes format byte, nonce, ciphertext and tag into one buffer. dpapi_unprotect never
 * creates a key; it reads the format byte to choose which associated data to check, then hands the
 * buffer to open_sealed. Both go through load_key, whose mutex keeps the threads of one process
 * from creating the key together. The caller must give the same name for opening as for sealing in
 * format 2.
 */
#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/platform.h"

namespace calvorin::platform {
namespace fs = std::filesystem;

namespace {

constexpr size_t kKeyLen = 32;
// Nonce and tag lengths fix the layout of a sealed value: 1 + 12 + text + 16 bytes. A 5-byte
// secret takes 34 bytes and an empty one 29, so changing either constant makes stored values
// unreadable.
constexpr size_t kNonceLen = 12;
constexpr size_t kTagLen = 16;
// Format 1 was sealed under a fixed label only, so a value moved to another
// row still opened; format 2 also binds the entry's name.
constexpr std::uint8_t kUnboundFormat = 1;
constexpr std::uint8_t kFormat = 2;
constexpr char kUnboundAad[] = "calvorin-secret-v1";
constexpr char kAadPrefix[] = "calvorin-secret-v2";

// The associated data is authenticated but not stored, so a value sealed under one name fails to
// open under another. For the name "ab" it is 18 prefix bytes, the NUL and 2 name bytes, 21 in
// all.
std::vector<std::uint8_t> bound_aad(std::string_view name) {
  std::string text(kAadPrefix, sizeof kAadPrefix);  // with its NUL, as separator
  text.append(name);
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

std::mutex g_key_mutex;

// missing is kept apart from unreadable because only a missing key may be created; replacing an
// unreadable one would make every value sealed under it impossible to open.
enum class KeyRead { ok, missing, unreadable };

KeyRead read_key(const fs::path& p, std::vector<std::uint8_t>& key, std::string& why, std::string& notice) {
  // O_NONBLOCK: a FIFO in the key's place must not hold the caller until
  // someone writes to it.
  int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    int e = errno;
    why = system_error_text(e);
    return e == ENOENT ? KeyRead::missing : KeyRead::unreadable;
  }
  // Someone else's file in our place could hold a key they know.
  struct stat st{};
  // The checks use fstat on the open descriptor, not the path, so they describe the very file that
  // is read below even if the name is replaced meanwhile.
  if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid()) {
    ::close(fd);
    why = "ce fichier n'appartient pas à votre compte utilisateur";
    return KeyRead::unreadable;
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    why = "ce n'est pas un fichier ordinaire";
    return KeyRead::unreadable;
  }
  // Any group or other permission bit leads to a reset to 0600. The key stays in use, and notice
  // is filled only when the change worked.
  if ((st.st_mode & 077) != 0 && S_ISREG(st.st_mode)) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    if (::fchmod(fd, 0600) == 0)
      notice = "Les droits de la clé de chiffrement « " + p.string() + " » étaient " + mode +
               " : ils sont ramenés à 0600 (lecture et écriture par votre compte seul).";
  }
  // One byte more than a key is requested so that a longer file shows: 33 bytes read means the
  // size is wrong, where a 32-byte buffer would have taken the first part as a valid key.
  key.assign(kKeyLen + 1, 0);
  ssize_t n;
  do n = ::read(fd, key.data(), key.size());
  while (n < 0 && errno == EINTR);
  // errno is saved before close, which may overwrite it.
  int e = errno;
  ::close(fd);
  if (n != static_cast<ssize_t>(kKeyLen)) {
    why = n < 0 ? system_error_text(e) : "clé de chiffrement de taille inattendue";
    key.clear();
    return KeyRead::unreadable;
  }
  key.resize(kKeyLen);
  return KeyRead::ok;
}

// Loads the key, creating it when `create` and it does not exist yet.
bool load_key(bool create, std::vector<std::uint8_t>& key, std::string& why, bool& missing, std::string& notice) {
  std::lock_guard lk(g_key_mutex);
  // missing tells the caller why a load failed. It turns true when no key file exists and goes
  // back to false once a new one is in place.
  missing = false;
  auto p = secret_key_path();
  if (!p) {
    why = "dossier de configuration introuvable";
    return false;
  }
  switch (read_key(*p, key, why, notice)) {
    case KeyRead::ok:
      return true;
    case KeyRead::unreadable:
      return false;
    case KeyRead::missing:
      break;
  }
  missing = true;
  if (!create) return false;
  std::error_code ec;
  fs::create_directories(p->parent_path(), ec);
  ::chmod(p->parent_path().c_str(), 0700);
  std::vector<std::uint8_t> fresh(kKeyLen);
  if (RAND_bytes(fresh.data(), static_cast<int>(kKeyLen)) != 1) {
    why = "générateur aléatoire indisponible";
    return false;
  }
  // Written under a temporary name and linked into place, so that a reader
  // never sees a half-written key and two writers cannot both win.
  std::string tmp = p->string() + ".tmp-" + std::to_string(::getpid());
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    why = system_error_text(errno);
    return false;
  }
  // The key is flushed before it gets its final name, so a value is not sealed under a key that a
  // crash could still lose.
  bool ok = ::write(fd, fresh.data(), kKeyLen) == static_cast<ssize_t>(kKeyLen) && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  // link refuses to replace an existing file. EEXIST therefore means another process created the
  // key first, which counts as success because its key is read below.
  if (ok && ::link(tmp.c_str(), p->c_str()) != 0 && errno != EEXIST) {
    why = system_error_text(errno);
    ok = false;
  }
  ::unlink(tmp.c_str());
  if (!ok) {
    if (why.empty()) why = "écriture de la clé impossible";
    return false;
  }
  missing = false;
  // The key is read back from the file instead of returning fresh, so a process that lost the race
  // uses the winner's key and not its own discarded one.
  return read_key(*p, key, why, notice) == KeyRead::ok;
}

}  // namespace

std::optional<fs::path> secret_key_path() {
  std::string why;
  auto dir = app_config_dir("fr.calvorin.app", &why);
  if (!dir) return std::nullopt;
  return *dir / "secret.key";
}

namespace {

// AES-256-GCM open of nonce ‖ ciphertext ‖ tag (the bytes after the format byte).
bool open_sealed(const std::vector<std::uint8_t>& key, const std::vector<std::uint8_t>& sealed,
                 const std::uint8_t* aad, size_t aad_len, std::vector<std::uint8_t>& clear) {
  // The caller must have checked that sealed holds at least 29 bytes; below that the unsigned
  // subtraction would wrap to a huge length.
  size_t n = sealed.size() - 1 - kNonceLen - kTagLen;
  clear.assign(n, 0);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int len = 0;
  std::uint8_t tag[kTagLen];
  std::memcpy(tag, sealed.data() + 1 + kNonceLen + n, kTagLen);
  // The steps must keep this order: key and nonce, associated data, ciphertext, expected tag, then
  // the final call, which does the comparison. Until that last call succeeds the decrypted bytes
  // are not authenticated.
  bool ok = ctx && EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key.data(), sealed.data() + 1) == 1 &&
            EVP_DecryptUpdate(ctx, nullptr, &len, aad, static_cast<int>(aad_len)) == 1 &&
            EVP_DecryptUpdate(ctx, clear.data(), &len, sealed.data() + 1 + kNonceLen, static_cast<int>(n)) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, kTagLen, tag) == 1 &&
            EVP_DecryptFinal_ex(ctx, clear.data() + len, &len) == 1;
  EVP_CIPHER_CTX_free(ctx);
  if (!ok) {
    // Rejected output is wiped and emptied so that no caller can use text that failed
    // authentication.
    OPENSSL_cleanse(clear.data(), clear.size());
    clear.clear();
  }
  return ok;
}

}  // namespace

bool dpapi_protect(const std::vector<std::uint8_t>& clear, std::string_view name, std::vector<std::uint8_t>& sealed,
                   ProtectError& err) {
  std::vector<std::uint8_t> key;
  bool missing;
  if (!load_key(true, key, err.text, missing, err.notice)) return false;
  // A fresh random nonce is drawn for each sealing, since GCM loses its protection when a nonce is
  // used twice under one key. It needs no secrecy and is stored at offset 1.
  std::uint8_t nonce[kNonceLen];
  if (RAND_bytes(nonce, kNonceLen) != 1) {
    err.text = "générateur aléatoire indisponible";
    return false;
  }
  auto aad = bound_aad(name);
  sealed.assign(1 + kNonceLen + clear.size() + kTagLen, 0);
  sealed[0] = kFormat;
  std::memcpy(sealed.data() + 1, nonce, kNonceLen);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int len = 0;
  bool ok = ctx && EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key.data(), nonce) == 1 &&
            EVP_EncryptUpdate(ctx, nullptr, &len, aad.data(), static_cast<int>(aad.size())) == 1 &&
            EVP_EncryptUpdate(ctx, sealed.data() + 1 + kNonceLen, &len, clear.data(), static_cast<int>(clear.size())) == 1 &&
            EVP_EncryptFinal_ex(ctx, sealed.data() + 1 + kNonceLen + len, &len) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, kTagLen, sealed.data() + 1 + kNonceLen + clear.size()) == 1;
  EVP_CIPHER_CTX_free(ctx);
  OPENSSL_cleanse(key.data(), key.size());
  if (!ok) {
    sealed.clear();
    err.text = "échec du chiffrement";
  }
  return ok;
}

bool dpapi_unprotect(const std::vector<std::uint8_t>& sealed, std::string_view name, std::vector<std::uint8_t>& clear,
                     UnprotectError& err) {
  std::vector<std::uint8_t> key;
  bool missing;
  if (!load_key(false, key, err.text, missing, err.notice)) {
    // Separates a key that could not be loaded from a value that failed to authenticate, as the
    // first says nothing about the value itself.
    err.key_unavailable = true;
    if (missing) err.text = "clé de chiffrement absente";
    return false;
  }
  bool ok = false;
  // Shorter buffers and unknown format bytes leave ok false and end in the same authentication
  // error.
  if (sealed.size() >= 1 + kNonceLen + kTagLen) {
    if (sealed[0] == kFormat) {
      auto aad = bound_aad(name);
      ok = open_sealed(key, sealed, aad.data(), aad.size(), clear);
    } else if (sealed[0] == kUnboundFormat) {
      // The old label is used without its NUL, 18 bytes, unlike the format 2 prefix. unbound tells
      // the caller that the name was not checked.
      ok = open_sealed(key, sealed, reinterpret_cast<const std::uint8_t*>(kUnboundAad), sizeof kUnboundAad - 1, clear);
      err.unbound = ok;
    }
  }
  OPENSSL_cleanse(key.data(), key.size());
  if (!ok) err.text = "authentification du secret échouée";
  return ok;
}

}  // namespace calvorin::platform
