/*
 * Seals secrets before they reach the api_key table and opens them again for callers inside the
 * program. Storing trims, seals and derives a hint first, and takes the lock only for the database
 * write. Reading keeps the lock from the lookup through decryption, so that open_stored_secret can
 * rewrite or delete the row it was handed. The provider string is both the row key and the value
 * given to the platform layer when sealing and unsealing, so the two must stay the same. Failures
 * come back as French sentences, while notices from the platform layer go to the journal whether
 * the call succeeded or not.
 */
#include "commands/secrets.h"

#include <openssl/crypto.h>
#include <time.h>

#include <cstdio>

#include "journal/journal.h"
#include "json/json.h"
#include "platform/platform.h"

namespace calvorin::commands {

namespace {

constexpr const char* kJournalSource = "secrets";

// Decodes one UTF-8 scalar at s[i]; returns its length (1 for bad bytes).
size_t decode(const std::string& s, size_t i, char32_t& cp) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  // The leading bits give the length: 110 is two bytes, 1110 three, 11110 four, and anything else
  // counts as one.
  size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
  // A sequence cut short by the end of the string is taken as a single byte, which keeps s[i + k]
  // in bounds below.
  if (i + len > s.size()) len = 1;
  // The shifted mask strips the length bits. For "é" (C3 A9), len is 2 and the mask 0x1F, so cp
  // starts at 3 and becomes (3 << 6) | 0x29 = 0xE9.
  cp = len == 1 ? c : (c & (0x7F >> len));
  for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return len;
}

bool is_unicode_space(char32_t c) {
  // These are the code points Unicode classes as white space. Zero-width characters such as U+200B
  // are not among them, so trimming leaves them in place.
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

void journal_notice(const std::string& notice) {
  // An empty notice means the platform layer had nothing to report.
  if (!notice.empty()) journal::journal_log("INFO", kJournalSource, notice);
}

std::string no_secret_sentence(const std::string& provider) {
  return "Aucune clé API enregistrée pour « " + provider + " ». Saisissez-la dans " + settings_place(provider) + ".";
}

// A value sealed before entries were bound to their names is sealed again,
// bound, in its own row. When that fails the old value stays and still opens.
void reseal_bound(db::Connection& conn, const std::string& provider, const std::vector<std::uint8_t>& clear) {
  std::vector<std::uint8_t> sealed;
  platform::ProtectError perr;
  // The provider is passed as in api_key_set, which is what binds the new value to its entry.
  bool ok = platform::dpapi_protect(clear, provider, sealed, perr);
  journal_notice(perr.notice);
  // Holds the platform's reason until a database error, if one follows, replaces it.
  std::string why = perr.text;
  if (ok) {
    // Only the sealed bytes change: the secret is the same, so hint and updated_at keep their
    // values.
    auto st = db::Statement::prepare(conn, "UPDATE api_key SET encrypted=?1 WHERE provider=?2");
    std::optional<db::DbError> failed;
    if (!st) failed = st.error();
    else if (auto r = st.value().bind_blob(1, sealed); !r) failed = r.error();
    else if (auto r2 = st.value().bind_text(2, std::string_view(provider)); !r2) failed = r2.error();
    else if (auto r3 = st.value().execute(); !r3) failed = r3.error();
    if (failed) {
      ok = false;
      why = db::map_sqlite_error(*failed);
    }
  }
  // The outcome is only journaled. Nothing is returned, so a failed reseal does not keep the
  // caller from handing out the secret it has already opened.
  if (ok)
    journal::journal_log("INFO", kJournalSource,
                         "Secret « " + provider + " » chiffré de nouveau, lié à son entrée.");
  else
    journal::journal_log("ERREUR", kJournalSource,
                         "Le secret « " + provider + " » n'a pas pu être chiffré de nouveau (" + why +
                             ") ; l'ancienne valeur est conservée.");
}

}  // namespace

// Works on whole characters, so a multi-byte space such as U+00A0 is removed in one piece. Text
// made only of spaces gives an empty string, which api_key_set refuses.
std::string trim_unicode(const std::string& s) {
  size_t start = 0, end = s.size();
  while (start < end) {
    char32_t cp;
    size_t len = decode(s, start, cp);
    if (!is_unicode_space(cp)) break;
    start += len;
  }
  // Trailing: walk scalars from the start and remember the last non-space end.
  size_t last = start;
  // For " é " (20 C3 A9 20), start is 1, last becomes 3 after the "é", and the final space leaves
  // it there, so substr(1, 2) returns just the "é".
  for (size_t i = start; i < end;) {
    char32_t cp;
    size_t len = decode(s, i, cp);
    i += len;
    if (!is_unicode_space(cp)) last = i;
  }
  return s.substr(start, last - start);
}

std::optional<std::string> secret_hint(const std::string& provider, const std::string& trimmed) {
  // The last four characters of a short password are most of it.
  if (provider.rfind("smtp:", 0) == 0) return std::nullopt;
  // Byte offset of each character, so that the cut below never falls inside a multi-byte one.
  std::vector<size_t> starts;
  for (size_t i = 0; i < trimmed.size();) {
    char32_t cp;
    starts.push_back(i);
    i += decode(trimmed, i, cp);
  }
  // With four characters or fewer the hint would be the whole secret. For "abcdefé" there are
  // seven starts, and the hint runs from starts[3]: "defé".
  if (starts.size() <= 4) return std::nullopt;
  return trimmed.substr(starts[starts.size() - 4]);
}

std::string settings_place(const std::string& provider) {
  // Uses the same "smtp:" prefix test as secret_hint; the two must agree on what counts as a mail
  // password.
  return provider.rfind("smtp:", 0) == 0 ? "Paramètres → E-mail" : "Paramètres → Intelligence artificielle";
}

std::string rfc3339_local_now() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  std::tm tm{};
  localtime_r(&ts.tv_sec, &tm);
  char base[32];
  std::strftime(base, sizeof base, "%Y-%m-%dT%H:%M:%S", &tm);
  std::string out = base;
  long ns = ts.tv_nsec;
  char frac[16] = "";
  if (ns != 0) {
    // Picks the shortest of 3, 6 or 9 digits that loses nothing: 120000000 ns gives ".120", 2000
    // ns gives ".000002" and 1500 ns gives ".000001500". A whole second gets no fraction.
    if (ns % 1000000 == 0)
      std::snprintf(frac, sizeof frac, ".%03ld", ns / 1000000);
    else if (ns % 1000 == 0)
      std::snprintf(frac, sizeof frac, ".%06ld", ns / 1000);
    else
      std::snprintf(frac, sizeof frac, ".%09ld", ns);
  }
  out += frac;
  long off = tm.tm_gmtoff;
  char zone[8];
  // The sign is written apart and the digits come from the absolute value: an offset of -12600 s
  // gives 3 hours and 1800 / 60 = 30 minutes, "-03:30".
  std::snprintf(zone, sizeof zone, "%c%02ld:%02ld", off < 0 ? '-' : '+', std::labs(off) / 3600, (std::labs(off) % 3600) / 60);
  out += zone;
  return out;
}

std::string write_api_key_info(const ApiKeyInfo& info) {
  std::string out = "{\"provider\":";
  json::write_string(out, info.provider);
  out += ",\"hint\":";
  // A missing hint is written as null, so the key is present in either case.
  if (info.hint)
    json::write_string(out, *info.hint);
  else
    out += "null";
  out += ",\"updated_at\":";
  json::write_string(out, info.updated_at);
  out += '}';
  return out;
}

CmdResult<ApiKeyInfo> api_key_set(db::DbState& db, const std::string& provider, const std::string& value) {
  std::string trimmed = trim_unicode(value);
  if (trimmed.empty())
    return fail(std::string("Aucune valeur saisie : collez la clé (ou le mot de passe) avant d'enregistrer."));
  std::vector<std::uint8_t> clear(trimmed.begin(), trimmed.end()), sealed;
  platform::ProtectError perr;
  bool sealed_ok = platform::dpapi_protect(clear, provider, sealed, perr);
  // Wiped before the result is looked at, so both outcomes are covered. OPENSSL_cleanse is used
  // because a plain memset on a buffer about to die may be optimised away.
  OPENSSL_cleanse(clear.data(), clear.size());
  journal_notice(perr.notice);
  if (!sealed_ok) return fail("Ce secret n'a pas pu être chiffré avec la clé de chiffrement de cet ordinateur (" + perr.text + "). Rien n'a été enregistré.");
  // Must come before the wipe of trimmed, which it reads.
  auto hint = secret_hint(provider, trimmed);
  OPENSSL_cleanse(trimmed.data(), trimmed.size());
  {
    auto guard = db.lock();
    // Saving again under the same provider replaces the row. The hint is overwritten too, with
    // NULL when there is none, so it cannot describe an earlier secret.
    auto st = db::Statement::prepare(guard.connection(),
                                     "INSERT INTO api_key (provider, encrypted, hint) VALUES (?1, ?2, ?3) "
                                     "ON CONFLICT(provider) DO UPDATE SET encrypted=excluded.encrypted, "
                                     "hint=excluded.hint, updated_at=CURRENT_TIMESTAMP");
    if (!st) return fail(db::map_sqlite_error(st.error()));
    auto& s = st.value();
    if (auto r = s.bind_text(1, std::string_view(provider)); !r) return fail(db::map_sqlite_error(r.error()));
    if (auto r = s.bind_blob(2, sealed); !r) return fail(db::map_sqlite_error(r.error()));
    if (auto r = s.bind_text(3, hint); !r) return fail(db::map_sqlite_error(r.error()));
    if (auto r = s.execute(); !r) return fail(db::map_sqlite_error(r.error()));
  }
  // The time is taken from the local clock here, not read back from the row, whose
  // CURRENT_TIMESTAMP is in UTC.
  return ApiKeyInfo{provider, hint, rfc3339_local_now()};
}

CmdResult<std::vector<std::string>> api_key_list(db::DbState& db) {
  auto guard = db.lock();
  // Only the names are selected; the sealed bytes stay in the database.
  auto st = db::Statement::prepare(guard.connection(), "SELECT provider FROM api_key ORDER BY provider");
  if (!st) return fail(db::map_sqlite_error(st.error()));
  std::vector<std::string> names;
  while (true) {
    auto row = st.value().step();
    if (!row) return fail(db::map_sqlite_error(row.error()));
    if (!row.value()) break;
    auto name = st.value().column_text(0);
    if (!name) return fail(db::map_sqlite_error(name.error()));
    names.push_back(std::move(name.value()));
  }
  return names;
}

CmdResult<void> api_key_delete(db::DbState& db, const std::string& provider) {
  auto guard = db.lock();
  auto st = db::Statement::prepare(guard.connection(), "DELETE FROM api_key WHERE provider=?1");
  if (!st) return fail(db::map_sqlite_error(st.error()));
  if (auto r = st.value().bind_text(1, std::string_view(provider)); !r) return fail(db::map_sqlite_error(r.error()));
  if (auto r = st.value().execute(); !r) return fail(db::map_sqlite_error(r.error()));
  return {};
}

// The statement must already be bound. The bytes are copied out, so the result outlives the
// statement.
db::Result<std::vector<std::uint8_t>, db::DbError> query_row_blob(db::Statement& stmt) {
  auto row = stmt.step();
  if (!row) return db::fail(row.error());
  if (!row.value()) return db::fail(db::DbError::no_row());
  return stmt.column_blob(0);
}

// Ends in one of three ways: the clear text; an error that keeps the row, when the key itself
// cannot be used; or an error after an attempt to delete the row, when the bytes do not open or do
// not hold valid UTF-8.
CmdResult<std::string> open_stored_secret(db::Connection& conn, const std::string& provider,
                                          const std::vector<std::uint8_t>& sealed) {
  std::vector<std::uint8_t> clear;
  platform::UnprotectError err;
  const std::string unreadable =
      "Le secret enregistré pour « " + provider +
      " » ne peut plus être déchiffré sur cet ordinateur. C'est normal après un changement de PC, une "
      "réinstallation du système ou un changement de compte utilisateur : la clé de chiffrement des secrets "
      "(fichier « secret.key » du dossier de configuration) est liée à la "
      "session d'origine. L'entrée illisible vient d'être supprimée — ressaisissez le secret dans " +
      settings_place(provider) + ".";
  bool opened = platform::dpapi_unprotect(sealed, provider, clear, err);
  journal_notice(err.notice);
  if (!opened) {
    if (err.key_unavailable) {
      // The sealed bytes may well be good: they are kept for when the key is back.
      auto key = platform::secret_key_path();
      return fail("Le secret enregistré pour « " + provider +
                  " » ne peut pas être déchiffré : la clé de chiffrement de cet ordinateur est illisible (" +
                  err.text + "). L'entrée est conservée ; vérifiez le fichier « " + (key ? key->string() : "") +
                  " » puis réessayez.");
    }
  } else {
    std::string text(clear.begin(), clear.end());
    bool valid = journal::valid_utf8(text);
    // Has to run before clear is wiped, and only for text that will be returned; an invalid value
    // is headed for deletion instead.
    if (valid && err.unbound) reseal_bound(conn, provider, clear);
    OPENSSL_cleanse(clear.data(), clear.size());
    if (valid) return text;
    OPENSSL_cleanse(text.data(), text.size());
  }
  // Reached by undecryptable bytes and by invalid text alike. The result of the delete is ignored.
  if (auto st = db::Statement::prepare(conn, "DELETE FROM api_key WHERE provider=?1")) {
    if (st.value().bind_text(1, std::string_view(provider))) (void)st.value().execute();
  }
  return fail(unreadable);
}

CmdResult<std::string> read_secret(db::DbState& db, const std::string& provider, const std::string& missing) {
  auto guard = db.lock();
  auto st = db::Statement::prepare(guard.connection(), "SELECT encrypted FROM api_key WHERE provider=?1");
  // A failure to prepare, bind or read gives the caller's sentence, not the database error.
  if (!st || !st.value().bind_text(1, std::string_view(provider))) return fail(missing);
  auto blob = query_row_blob(st.value());
  if (!blob) return fail(missing);
  // The guard is still alive here, which open_stored_secret requires for its own writes on the
  // connection.
  return open_stored_secret(guard.connection(), provider, blob.value());
}

CmdResult<std::string> read_api_key(db::DbState& db, const std::string& provider) {
  return read_secret(db, provider, no_secret_sentence(provider));
}

}  // namespace calvorin::commands
