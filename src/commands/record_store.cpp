/*
 * Keeps profiles, clients, revenue entries and declarations in SQLite, and draws the random ids
 * given to new rows. Reads prepare one of the SELECT texts below and hand each row to the read
 * function that knows its column order; writes bind a record's fields in the order of the
 * statement's numbered parameters. A record saved with an empty id gets a fresh UUID first, and
 * the saved record is returned with that id, so the caller can address the row later. Database
 * errors leave through map_sqlite_error and fail; the refusals made here carry their own sentence.
 */
#include "commands/record_store.h"

#include <sqlite3.h>
#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "commands/row_io.h"

namespace calvorin::commands {

using records::Client;
using records::Declaration;
using records::Profile;
using records::RevenueEntry;

// Throws std::runtime_error when the system gives no random bytes, unlike the commands below,
// which return their failures; an id is never built from a partly filled buffer.
std::string new_uuid_v4() {
  unsigned char b[16];
  std::size_t got = 0;
  while (got < sizeof b) {
    ssize_t n = getrandom(b + got, sizeof b - got, 0);
    if (n < 0) {
      // A signal cut the call before any byte was delivered: nothing is lost, so the same request
      // is made again.
      if (errno == EINTR) continue;
      throw std::runtime_error(std::string("source aléatoire du système indisponible : ") + std::strerror(errno));
    }
    // The call may deliver fewer bytes than asked. After 10 bytes, for example, the next turn asks
    // for the 6 left and writes them from b + 10.
    got += static_cast<std::size_t>(n);
  }
  // The high half of this byte is replaced and the low half stays random: 0xAB becomes 0x4B, so
  // the third group of the text starts with 4.
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4
  // Just the top two bits are fixed here: 0xFF becomes 0xBF and 0x00 becomes 0x80, so the fourth
  // group starts with 8, 9, a or b.
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (int i = 0; i < 16; ++i) {
    // The hyphen goes in before bytes 4, 6, 8 and 10. 16 bytes give 32 digits, which with the 4
    // hyphens fill the 36 characters reserved.
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += hex[b[i] >> 4];
    out += hex[b[i] & 0x0F];
  }
  return out;
}

namespace {

// read_profile takes these columns by position, counted from 0: a column added or moved here must
// be moved there too.
constexpr const char* kProfileSelect =
    "SELECT id, name, sub, regime, activity_type, siret, siren, ape, address, iban, bic, bank, vat_exempt, "
    "social_rate, cfp_rate, ir_release_rate, ir_release_active, declaration_cadence FROM profile LIMIT 1";

// Inserts the profile, or updates the row that already has this id. The parameters follow the
// argument order in profile_upsert. An update also renews updated_at, which is not among the
// columns read back.
constexpr const char* kProfileStore =
    "INSERT INTO profile (id, name, sub, regime, activity_type, siret, siren, ape, address, iban, bic, bank, "
    "vat_exempt, social_rate, cfp_rate, ir_release_rate, ir_release_active, declaration_cadence) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18) "
    "ON CONFLICT(id) DO UPDATE SET name=excluded.name, sub=excluded.sub, regime=excluded.regime, "
    "activity_type=excluded.activity_type, siret=excluded.siret, siren=excluded.siren, ape=excluded.ape, "
    "address=excluded.address, iban=excluded.iban, bic=excluded.bic, bank=excluded.bank, "
    "vat_exempt=excluded.vat_exempt, social_rate=excluded.social_rate, cfp_rate=excluded.cfp_rate, "
    "ir_release_rate=excluded.ir_release_rate, ir_release_active=excluded.ir_release_active, "
    "declaration_cadence=excluded.declaration_cadence, updated_at=CURRENT_TIMESTAMP";

constexpr const char* kClientSelect =
    "SELECT id, profile_id, name, contact, email, phone, address, city, postal_code, country, siret, notes, tag, "
    "archived FROM client WHERE profile_id = ?1 ORDER BY name";

// profile_id stays with the row's first insert; the table has no update time.
constexpr const char* kClientStore =
    "INSERT INTO client (id, profile_id, name, contact, email, phone, address, city, postal_code, country, siret, "
    "notes, tag, archived) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14) "
    "ON CONFLICT(id) DO UPDATE SET name=excluded.name, contact=excluded.contact, email=excluded.email, "
    "phone=excluded.phone, address=excluded.address, city=excluded.city, postal_code=excluded.postal_code, "
    "country=excluded.country, siret=excluded.siret, notes=excluded.notes, tag=excluded.tag, "
    "archived=excluded.archived";

// A plain insert with no ON CONFLICT clause: an entry that breaks a constraint of the table is
// refused, and never overwrites a stored one.
constexpr const char* kRevenueAdd =
    "INSERT INTO revenue_entry (id, profile_id, source, source_label, description, amount_net, occurred_at, "
    "declarable, invoice_id, notes) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)";

constexpr const char* kRevenueSelect =
    "SELECT id, profile_id, source, source_label, description, amount_net, occurred_at, declarable, invoice_id, "
    "notes FROM revenue_entry WHERE profile_id = ?1 ORDER BY occurred_at DESC";

constexpr const char* kDeclarationSelect =
    "SELECT id, profile_id, period_label, period_start, period_end, due_at, ca_declared, amount_due, status, "
    "ref_number, declared_at, paid_at FROM declaration WHERE profile_id = ?1 ORDER BY period_end DESC";

// A NULL ?2 leaves the stored reference as it is, since COALESCE takes its first value that is not
// NULL. The payment time comes from the database, in UTC.
constexpr const char* kDeclarationPaid =
    "UPDATE declaration SET status='paid', ref_number=COALESCE(?2, ref_number), paid_at=CURRENT_TIMESTAMP "
    "WHERE id=?1";

// The numbers are positions in kProfileSelect. opt_text is used for the fields that may be absent;
// the outcome of the whole chain is asked once, at the end, so p must not be used when an error is
// returned.
std::optional<db::DbError> read_profile(const db::Statement& s, Profile& p) {
  rows::Columns c(s);
  c.text(0, p.id).text(1, p.name).opt_text(2, p.sub).text(3, p.regime).opt_text(4, p.activity_type);
  c.opt_text(5, p.siret).opt_text(6, p.siren).opt_text(7, p.ape).opt_text(8, p.address);
  c.opt_text(9, p.iban).opt_text(10, p.bic).opt_text(11, p.bank).flag(12, p.vat_exempt);
  c.number(13, p.social_rate).number(14, p.cfp_rate).number(15, p.ir_release_rate);
  c.flag(16, p.ir_release_active).text(17, p.declaration_cadence);
  return c.error();
}

std::optional<db::DbError> read_client(const db::Statement& s, Client& k) {
  rows::Columns c(s);
  c.text(0, k.id).text(1, k.profile_id).text(2, k.name).opt_text(3, k.contact).opt_text(4, k.email);
  c.opt_text(5, k.phone).opt_text(6, k.address).opt_text(7, k.city).opt_text(8, k.postal_code);
  c.opt_text(9, k.country).opt_text(10, k.siret).opt_text(11, k.notes).opt_text(12, k.tag).flag(13, k.archived);
  return c.error();
}

std::optional<db::DbError> read_revenue(const db::Statement& s, RevenueEntry& e) {
  rows::Columns c(s);
  c.text(0, e.id).text(1, e.profile_id).text(2, e.source).opt_text(3, e.source_label).opt_text(4, e.description);
  c.number(5, e.amount_net).text(6, e.occurred_at).flag(7, e.declarable).opt_text(8, e.invoice_id);
  c.opt_text(9, e.notes);
  return c.error();
}

// Follows the column order of kDeclarationSelect. The reference and the two times are optional.
std::optional<db::DbError> read_declaration(const db::Statement& s, Declaration& d) {
  rows::Columns c(s);
  c.text(0, d.id).text(1, d.profile_id).text(2, d.period_label).text(3, d.period_start).text(4, d.period_end);
  c.text(5, d.due_at).number(6, d.ca_declared).number(7, d.amount_due).text(8, d.status);
  c.opt_text(9, d.ref_number).opt_text(10, d.declared_at).opt_text(11, d.paid_at);
  return c.error();
}

}  // namespace

// ---- profiles and clients ----

CmdResult<std::optional<Profile>> profile_get(db::DbState& state) {
  auto guard = state.lock();
  auto stmt = db::Statement::prepare(guard.connection(), kProfileSelect);
  if (!stmt) return fail(db::map_sqlite_error(stmt.error()));
  auto row = stmt.value().step();
  if (!row) return fail(db::map_sqlite_error(row.error()));
  // No row is a success with an empty optional, which the caller can tell from a failed read.
  if (!row.value()) return std::optional<Profile>();
  Profile p;
  if (auto err = read_profile(stmt.value(), p)) return fail(db::map_sqlite_error(*err));
  return std::optional<Profile>(std::move(p));
}

CmdResult<Profile> profile_upsert(db::DbState& state, Profile p) {
  auto guard = state.lock();
  if (p.id.empty()) p.id = new_uuid_v4();
  auto r = rows::run_write(guard.connection(), kProfileStore, p.id, p.name, p.sub, p.regime, p.activity_type,
                           p.siret, p.siren, p.ape, p.address, p.iban, p.bic, p.bank, p.vat_exempt, p.social_rate,
                           p.cfp_rate, p.ir_release_rate, p.ir_release_active, p.declaration_cadence);
  if (!r) return fail(db::map_sqlite_error(r.error()));
  // The record as given, with its id filled in; the row is not read again after the write.
  return p;
}

CmdResult<std::vector<Client>> client_list(db::DbState& state, const std::string& profile_id) {
  return rows::list_by_profile<Client>(state, kClientSelect, profile_id, read_client);
}

// The ownership check and the write happen under one hold of the lock, so no other holder can
// change the client's row between them.
CmdResult<Client> client_upsert(db::DbState& state, Client k) {
  auto guard = state.lock();
  if (k.id.empty()) {
    // A fresh id has no stored row to belong to another profile, so the ownership check is
    // skipped.
    k.id = new_uuid_v4();
  } else {
    // The update keeps the row's profile: another profile's client is refused.
    auto st = db::Statement::prepare(guard.connection(), "SELECT profile_id FROM client WHERE id = ?1");
    if (!st) return fail(db::map_sqlite_error(st.error()));
    if (auto b = st.value().bind_text(1, k.id); !b) return fail(db::map_sqlite_error(b.error()));
    auto row = st.value().step();
    if (!row) return fail(db::map_sqlite_error(row.error()));
    // When no row has this id, there is no owner to compare and the statement below inserts the
    // client under the id the caller chose.
    if (row.value()) {
      auto owner = st.value().column_text(0);
      if (!owner) return fail(db::map_sqlite_error(owner.error()));
      if (owner.value() != k.profile_id)
        return fail(std::string("Ce client appartient à un autre profil : sa fiche ne peut pas être modifiée depuis "
                                "celui-ci. Rien n'a été enregistré."));
    }
  }
  auto r = rows::run_write(guard.connection(), kClientStore, k.id, k.profile_id, k.name, k.contact, k.email,
                           k.phone, k.address, k.city, k.postal_code, k.country, k.siret, k.notes, k.tag,
                           k.archived);
  if (!r) return fail(db::map_sqlite_error(r.error()));
  return k;
}

// ---- revenue entries and declarations ----

CmdResult<RevenueEntry> revenue_add(db::DbState& state, RevenueEntry e) {
  auto guard = state.lock();
  if (e.id.empty()) e.id = new_uuid_v4();
  auto r = rows::run_write(guard.connection(), kRevenueAdd, e.id, e.profile_id, e.source, e.source_label,
                           e.description, e.amount_net, e.occurred_at, e.declarable, e.invoice_id, e.notes);
  if (!r) return fail(db::map_sqlite_error(r.error()));
  return e;
}

CmdResult<std::vector<RevenueEntry>> revenue_list(db::DbState& state, const std::string& profile_id) {
  return rows::list_by_profile<RevenueEntry>(state, kRevenueSelect, profile_id, read_revenue);
}

// A row is turned into a Declaration by read_declaration, passed to the shared listing helper
// together with its query.
CmdResult<std::vector<Declaration>> declaration_list(db::DbState& state, const std::string& profile_id) {
  return rows::list_by_profile<Declaration>(state, kDeclarationSelect, profile_id, read_declaration);
}

CmdResult<std::nullptr_t> declaration_mark_paid(db::DbState& state, const std::string& id,
                                      const std::optional<std::string>& ref_number) {
  auto guard = state.lock();
  auto r = rows::run_write(guard.connection(), kDeclarationPaid, id, ref_number);
  if (!r) return fail(db::map_sqlite_error(r.error()));
  // An UPDATE that matches no row is a success for SQLite, so the count of changed rows is what
  // reveals an unknown id. It belongs to the connection's last completed write: it must be read
  // before the guard is released and before another write runs.
  if (sqlite3_changes(guard.get()) == 0) return fail(std::string(kDeclarationGoneSentence));
  return nullptr;
}

}  // namespace calvorin::commands
