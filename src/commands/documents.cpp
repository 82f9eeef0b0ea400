// Quotes and invoices in the database, and their numbering: the scan, every
// insert attempt and every renumbering of one store run under one hold of
// the database lock, so no other command takes a number in between.
#include <sqlite3.h>

#include <cmath>
#include <cstdint>
#include <ctime>

#include "commands/record_store.h"
#include "commands/row_io.h"
#include "commands/secrets.h"

namespace calvorin::commands {

using records::Invoice;
using records::LineItem;
using records::Quote;

namespace {

// The number scans, one fixed text per table: no table name ever comes from
// the caller.
constexpr const char* kScanQuote = "SELECT number FROM quote WHERE profile_id = ?1 AND number LIKE ?2 ESCAPE '\\'";
constexpr const char* kScanInvoice =
    "SELECT number FROM invoice WHERE profile_id = ?1 AND number LIKE ?2 ESCAPE '\\'";

// Takes the year from the machine's local time zone, so the default prefix changes at local
// midnight on New Year's Eve. tm_year counts from 1900.
int local_year() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  return tm.tm_year + 1900;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The counter of `number` under `prefix`: the digits that follow the prefix,
// when there are some and they fit in 32 bits.
std::optional<std::uint32_t> counter_after(std::string_view number, std::string_view prefix) {
  // A number equal to its prefix has no counter. Text after the digits is ignored:
  // "DEV-2025-0012b" under "DEV-2025-" gives 12.
  if (number.size() <= prefix.size() || number.substr(0, prefix.size()) != prefix) return std::nullopt;
  std::uint64_t value = 0;
  std::size_t i = prefix.size();
  if (!is_digit(number[i])) return std::nullopt;
  for (; i < number.size() && is_digit(number[i]); ++i) {
    value = value * 10 + static_cast<std::uint64_t>(number[i] - '0');
    // Checked after each digit, so the 64-bit value cannot wrap however long the run of digits is.
    if (value > UINT32_MAX) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

// Escapes the LIKE wildcards and the escape character itself: "A_1-" becomes "A\_1-%". An
// unescaped backslash would be swallowed by the pattern, and rows that do carry the prefix would
// be missed.
std::string like_pattern(std::string_view prefix) {
  std::string out;
  out.reserve(prefix.size() + 4);
  for (char c : prefix) {
    if (c == '\\' || c == '%' || c == '_') out += '\\';
    out += c;
  }
  out += '%';
  return out;
}

// What differs between the two kinds of document.
struct QuoteKind {
  using Doc = Quote;
  // Selects the scan text and the default prefix in the numbering functions, so it must name the
  // same table as the SQL texts of this struct.
  static constexpr DocTable table = DocTable::quote;
  static constexpr const char* label = "du devis";
  static constexpr const char* list_sql =
      "SELECT id, profile_id, client_id, number, subject, status, issued_at, valid_until, notes, conditions, "
      "total_ht, items_json, pdf_path FROM quote WHERE profile_id = ?1 ORDER BY issued_at DESC, number DESC";
  // id, profile_id and number are fixed by the first insert.
  static constexpr const char* store_sql =
      "INSERT INTO quote (id, profile_id, client_id, number, subject, status, issued_at, valid_until, notes, "
      "conditions, total_ht, items_json, pdf_path) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13) "
      "ON CONFLICT(id) DO UPDATE SET client_id=excluded.client_id, subject=excluded.subject, "
      "status=excluded.status, issued_at=excluded.issued_at, valid_until=excluded.valid_until, "
      "notes=excluded.notes, conditions=excluded.conditions, total_ht=excluded.total_ht, "
      "items_json=excluded.items_json, pdf_path=excluded.pdf_path, updated_at=CURRENT_TIMESTAMP";
  // Positions of number and items_json in list_sql. list_documents reads these two itself and
  // read_rest takes the other columns by fixed index, so a change to the SELECT list must be
  // carried through all three.
  static constexpr int number_col = 3;
  static constexpr int items_col = 11;
  // stored_head reads this by position for both kinds, so the column order must stay the same as
  // in InvoiceKind.
  static constexpr const char* head_sql =
      "SELECT profile_id, number, status, issued_at, client_id, items_json, total_ht FROM quote WHERE id = ?1";
  static constexpr bool legal_lock = false;
  static constexpr const char* other_profile =
      "Ce devis appartient à un autre profil : il ne peut pas être modifié depuis celui-ci. Rien n'a été "
      "enregistré.";

  static std::string unsaved_lines(const std::string& detail) {
    return "Les lignes du devis n'ont pas pu être enregistrées (" + detail + "). Rien n'a été modifié.";
  }
  static std::string number_taken(const std::string& number) {
    return "Le numéro « " + number + " » est déjà utilisé par un autre devis. Choisissez-en un autre.";
  }
  // The arguments are bound in order to ?1 to ?13 of store_sql. ON CONFLICT(id) absorbs only a
  // repeated id; a clash on the number still comes back as a constraint error, which
  // upsert_document relies on.
  static db::Result<void, db::DbError> store(db::Connection& conn, const Quote& q, const std::string& items) {
    return rows::run_write(conn, store_sql, q.id, q.profile_id, q.client_id, q.number, q.subject, q.status,
                           q.issued_at, q.valid_until, q.notes, q.conditions, q.total_ht, items, q.pdf_path);
  }
  // Leaves out columns 3 and 11, which list_documents has already read from the same row. The
  // reads are chained and their outcome is checked once at the end.
  static std::optional<db::DbError> read_rest(const db::Statement& s, Quote& q) {
    rows::Columns c(s);
    c.text(0, q.id).text(1, q.profile_id).opt_text(2, q.client_id).opt_text(4, q.subject).text(5, q.status);
    c.text(6, q.issued_at).opt_text(7, q.valid_until).opt_text(8, q.notes).opt_text(9, q.conditions);
    c.number(10, q.total_ht).opt_text(12, q.pdf_path);
    return c.error();
  }
};

struct InvoiceKind {
  using Doc = Invoice;
  static constexpr DocTable table = DocTable::invoice;
  static constexpr const char* label = "de la facture";
  static constexpr const char* list_sql =
      "SELECT id, profile_id, client_id, quote_id, number, subject, status, issued_at, due_at, paid_at, notes, "
      "items_json, pdf_path, total_ht FROM invoice WHERE profile_id = ?1 ORDER BY issued_at DESC, number DESC";
  // On an existing id the profile and the number are left as they are, though both are bound.
  // upsert_document therefore compares the profile first and copies the stored number into its
  // reply.
  static constexpr const char* store_sql =
      "INSERT INTO invoice (id, profile_id, client_id, quote_id, number, subject, status, issued_at, due_at, "
      "paid_at, notes, total_ht, items_json, pdf_path) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14) "
      "ON CONFLICT(id) DO UPDATE SET client_id=excluded.client_id, quote_id=excluded.quote_id, "
      "subject=excluded.subject, status=excluded.status, issued_at=excluded.issued_at, due_at=excluded.due_at, "
      "paid_at=excluded.paid_at, notes=excluded.notes, total_ht=excluded.total_ht, "
      "items_json=excluded.items_json, pdf_path=excluded.pdf_path, updated_at=CURRENT_TIMESTAMP";
  static constexpr int number_col = 4;
  static constexpr int items_col = 11;
  static constexpr const char* head_sql =
      "SELECT profile_id, number, status, issued_at, client_id, items_json, total_ht FROM invoice WHERE id = ?1";
  // An issued invoice keeps its legal elements, as the interface's store enforces.
  static constexpr bool legal_lock = true;
  static constexpr const char* other_profile =
      "Cette facture appartient à un autre profil : elle ne peut pas être modifiée depuis celui-ci. Rien n'a été "
      "enregistré.";

  static std::string unsaved_lines(const std::string& detail) {
    return "Les lignes de la facture n'ont pas pu être enregistrées (" + detail + "). Rien n'a été modifié.";
  }
  static std::string number_taken(const std::string& number) {
    return "Le numéro « " + number + " » est déjà utilisé par une autre facture. Choisissez-en un autre.";
  }
  static db::Result<void, db::DbError> store(db::Connection& conn, const Invoice& v, const std::string& items) {
    return rows::run_write(conn, store_sql, v.id, v.profile_id, v.client_id, v.quote_id, v.number, v.subject,
                           v.status, v.issued_at, v.due_at, v.paid_at, v.notes, v.total_ht, items, v.pdf_path);
  }
  // Here quote_id shifts the later columns by one compared with quotes, and total_ht comes last in
  // list_sql; columns 4 and 11 are read by list_documents.
  static std::optional<db::DbError> read_rest(const db::Statement& s, Invoice& v) {
    rows::Columns c(s);
    c.text(0, v.id).text(1, v.profile_id).opt_text(2, v.client_id).opt_text(3, v.quote_id).opt_text(5, v.subject);
    c.text(6, v.status).text(7, v.issued_at).opt_text(8, v.due_at).opt_text(9, v.paid_at).opt_text(10, v.notes);
    c.opt_text(12, v.pdf_path).number(13, v.total_ht);
    return c.error();
  }
};

// Decodes each row in two steps: number and lines first, then the plain columns through
// K::read_rest. Lines that cannot be read make the row an error, not a document without lines that
// could later be saved over the real one.
template <class K>
CmdResult<std::vector<typename K::Doc>> list_documents(db::DbState& state, const std::string& profile_id) {
  using Doc = typename K::Doc;
  return rows::list_by_profile<Doc>(state, K::list_sql, profile_id,
                                    [](const db::Statement& s, Doc& d) -> std::optional<db::DbError> {
                                      std::string items;
                                      rows::Columns c(s);
                                      // The number must be read before the lines are decoded,
                                      // because the decoding error names the document by it.
                                      c.text(K::number_col, d.number).text(K::items_col, items);
                                      if (c.error()) return c.error();
                                      auto lines = decode_line_items(K::label, d.number, items);
                                      if (!lines) return std::move(lines).error();
                                      d.items = std::move(lines).value();
                                      return K::read_rest(s, d);
                                    });
}

// A number that is not finite would be written as null, and the stored
// lines would then no longer read back.
std::optional<std::string> unwritable_lines(const std::vector<LineItem>& items) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    const LineItem& l = items[i];
    // The position reported counts from 1, so a bad first item gives "la ligne 1".
    if (!std::isfinite(l.qty) || !std::isfinite(l.unit_price) || !std::isfinite(l.total))
      return "la ligne " + std::to_string(i + 1) + " contient un nombre hors limites";
  }
  return std::nullopt;
}

// SQLite names the columns of a broken unique constraint, as in "UNIQUE constraint failed:
// quote.number", so the text tells a number clash from other constraint errors. A column whose
// name starts with "number" would match too.
bool is_number_clash(const db::DbError& e) {
  return e.kind() == db::DbError::Kind::Engine && e.primary_code() == SQLITE_CONSTRAINT && e.message() &&
         e.message()->find(".number") != std::string::npos;
}

// What the row of an id already holds, read before it is written over.
struct StoredHead {
  // items holds the stored JSON text undecoded; locked_changes decodes it only when the invoice is
  // no longer a draft.
  std::string profile_id, number, status, issued_at, items;
  std::optional<std::string> client_id;
  double total_ht = 0;
};

template <class K>
db::Result<std::optional<StoredHead>, db::DbError> stored_head(db::Connection& conn, const std::string& id) {
  auto stmt = db::Statement::prepare(conn, K::head_sql);
  if (!stmt) return db::fail(std::move(stmt).error());
  if (auto b = stmt.value().bind_text(1, id); !b) return db::fail(std::move(b).error());
  auto row = stmt.value().step();
  if (!row) return db::fail(std::move(row).error());
  // No row is a success holding an empty optional, which the caller takes as a new document; a
  // database failure is an error instead.
  if (!row.value()) return std::optional<StoredHead>();
  StoredHead h;
  rows::Columns c(stmt.value());
  c.text(0, h.profile_id).text(1, h.number).text(2, h.status).text(3, h.issued_at).opt_text(4, h.client_id);
  c.text(5, h.items).number(6, h.total_ht);
  if (c.error()) return db::fail(*c.error());
  return std::optional<StoredHead>(std::move(h));
}

// The legal elements an update would change on an issued invoice, by their
// labels; empty when it may go through.
template <class K>
std::vector<std::string> locked_changes(const StoredHead& h, const typename K::Doc& doc, const std::string& items) {
  std::vector<std::string> labels;
  // The stored status decides, not the incoming one, so a draft can still be edited in the same
  // update that issues it.
  if (h.status == "draft") return labels;
  if (doc.number != h.number) labels.push_back("numéro");
  if (doc.issued_at != h.issued_at) labels.push_back("date d'émission");
  if (doc.client_id != h.client_id) labels.push_back("client");
  auto stored_lines = decode_line_items(K::label, h.number, h.items);
  // The stored lines are decoded and written again before the comparison, so a mere difference in
  // JSON layout does not count as a change. Stored lines that cannot be read do count, which keeps
  // them from being overwritten.
  if (!stored_lines || records::write_line_items_json(stored_lines.value()) != items) labels.push_back("lignes");
  if (doc.total_ht != h.total_ht) labels.push_back("montant");
  // Going back to draft would lift the lock for the next update. It is named only when nothing
  // else changed, since any other label already refuses the update.
  if (labels.empty() && doc.status == "draft") labels.push_back("statut brouillon");
  return labels;
}

template <class K>
CmdResult<typename K::Doc> upsert_document(db::DbState& state, typename K::Doc doc) {
  // Held until the function returns, retries included. The helpers called below take the
  // connection, not the state, and so run under this same hold.
  auto guard = state.lock();
  db::Connection& conn = guard.connection();
  // Noted before an id is made up, because it decides two things later: whether a stored row is
  // looked up, and whether a number clash is reported or retried.
  const bool caller_id = !doc.id.empty();
  if (!caller_id) doc.id = new_uuid_v4();

  if (auto bad = unwritable_lines(doc.items)) return fail(K::unsaved_lines(*bad));
  // This one text serves both the lock comparison and the write, so what was compared is what gets
  // stored.
  const std::string items = records::write_line_items_json(doc.items);

  // The update keeps the row's profile and number: an id of another
  // profile's row is refused, and the reply carries the number kept.
  std::optional<StoredHead> head;
  // A freshly made id has no row to look up. A caller's id without a row leaves head empty, and
  // the document is inserted under that id.
  if (caller_id) {
    auto h = stored_head<K>(conn, doc.id);
    if (!h) return fail(db::map_sqlite_error(h.error()));
    head = std::move(h).value();
  }
  if (head) {
    if (head->profile_id != doc.profile_id) return fail(std::string(K::other_profile));
    // A blank number means "keep it". It is filled in before the lock check, which would otherwise
    // report the number as changed.
    if (trim_unicode(doc.number).empty()) doc.number = head->number;
    // Compiled only for invoices; quotes can be changed whatever their status.
    if constexpr (K::legal_lock) {
      auto labels = locked_changes<K>(*head, doc, items);
      if (!labels.empty()) {
        std::string joined;
        for (const auto& l : labels) joined += (joined.empty() ? "" : ", ") + l;
        return fail("La facture " + head->number + " est déjà émise : ses éléments légaux (" + joined +
                    ") ne peuvent plus être modifiés. Pour la corriger, émettez un avoir qui l'annule, puis un "
                    "nouveau document.");
      }
    }
    // The UPDATE does not touch the number, so a different one sent for a quote or a draft invoice
    // is dropped and the reply shows the stored one.
    doc.number = head->number;
  }

  // Used for a blank number, and again in the retry loop when the clashing number has no prefix of
  // its own.
  const std::string fallback = default_prefix(K::table, local_year());
  if (trim_unicode(doc.number).empty()) {
    auto next = next_document_number(conn, K::table, doc.profile_id, fallback);
    if (!next) return fail(db::map_sqlite_error(next.error()));
    doc.number = std::move(next).value();
  }

  // At most three inserts: the first, then two with a new number after a clash. Any other error
  // ends the loop at once.
  for (int attempt = 0;; ++attempt) {
    auto stored = K::store(conn, doc, items);
    if (stored) return doc;
    const db::DbError& err = stored.error();
    if (!is_number_clash(err)) return fail(db::map_sqlite_error(err));
    // With the caller's own id the number is not replaced silently; the user is asked to choose
    // another.
    if (caller_id) return fail(K::number_taken(doc.number));
    if (attempt == 2) return fail(db::map_sqlite_error(err));
    // Stays in the series of the number that clashed: "DEV-2025-0007" is retried under "DEV-2025-"
    // with the highest counter plus one. A number made only of digits has no prefix and moves to
    // the default series.
    auto next = next_document_number(conn, K::table, doc.profile_id, number_prefix(doc.number).value_or(fallback));
    if (!next) return fail(db::map_sqlite_error(next.error()));
    doc.number = std::move(next).value();
  }
}

// Only proposes a number and reserves nothing: the lock is released on return, and two calls with
// no insert in between give the same answer.
CmdResult<std::string> next_number(db::DbState& state, DocTable table, const std::string& profile_id) {
  auto guard = state.lock();
  auto next = next_document_number(guard.connection(), table, profile_id, default_prefix(table, local_year()));
  if (!next) return fail(db::map_sqlite_error(next.error()));
  return std::move(next).value();
}

}  // namespace

// For 2025 this gives "DEV-2025-" for quotes and "2025-" for invoices.
std::string default_prefix(DocTable table, int year) {
  std::string y = std::to_string(year);
  return table == DocTable::quote ? "DEV-" + y + "-" : y + "-";
}

// Cuts the trailing digits: "DEV-2025-0012" gives "DEV-2025-", and "ABC" is returned whole. Text
// that is empty or all digits has no prefix.
std::optional<std::string> number_prefix(std::string_view number) {
  for (std::size_t i = number.size(); i > 0; --i)
    if (!is_digit(number[i - 1])) return std::string(number.substr(0, i));
  return std::nullopt;
}

// Takes the highest counter in use plus one, so gaps are not refilled: with 2025-0009 and
// 2025-0012 stored, the prefix "2025-" gives "2025-0013". The caller must hold the database lock
// until its insert is done, or another command could take the same number.
db::Result<std::string, db::DbError> next_document_number(db::Connection& conn, DocTable table,
                                                          std::string_view profile_id, std::string_view prefix) {
  auto stmt = db::Statement::prepare(conn, table == DocTable::quote ? kScanQuote : kScanInvoice);
  if (!stmt) return fail(std::move(stmt).error());
  if (auto b = rows::bind_all(stmt.value(), std::string(profile_id), like_pattern(prefix)); !b)
    return fail(std::move(b).error());
  // Counters go up to 4294967295, so 64 bits leave room for the plus one. Starting from 0 makes
  // the first number of a series 0001.
  std::uint64_t max = 0;
  for (;;) {
    auto row = stmt.value().step();
    if (!row) return fail(std::move(row).error());
    if (!row.value()) break;
    auto number = stmt.value().column_text(0);
    if (!number) return fail(std::move(number).error());
    // LIKE ignores ASCII case: the prefix is compared byte for byte here.
    if (auto n = counter_after(number.value(), prefix); n && *n > max) max = *n;
  }
  std::string digits = std::to_string(max + 1);
  // Four digits is a minimum width, not a limit: 7 becomes "0007" and 10000 stays as it is. The
  // scan compares counters as numbers, so the wider form causes no disorder.
  if (digits.size() < 4) digits.insert(0, 4 - digits.size(), '0');
  return std::string(prefix) + digits;
}

// label and number only serve the error message. The failure is returned as a conversion error, so
// callers handle it like any other database error.
db::Result<std::vector<LineItem>, db::DbError> decode_line_items(std::string_view label, std::string_view number,
                                                                 std::string_view text) {
  auto lines = records::read_line_items_json(text);
  if (lines) return std::move(lines).value();
  std::string message = "Les lignes ";
  message.append(label).append(" ").append(number).append(" sont illisibles dans la base (");
  message.append(lines.error());
  message.append(
      "). Le document n'a PAS été chargé, pour éviter que vous l'enregistriez vidé de son contenu. Restaurez une "
      "sauvegarde (Paramètres → Sauvegarde & données) avant toute modification.");
  return fail(db::DbError::conversion(std::move(message)));
}

CmdResult<std::vector<Quote>> quote_list(db::DbState& db, const std::string& profile_id) {
  return list_documents<QuoteKind>(db, profile_id);
}
// The document is taken by value because the one returned may differ from the one sent: its id and
// number may have been filled in or replaced by the stored ones.
CmdResult<Quote> quote_upsert(db::DbState& db, Quote quote) { return upsert_document<QuoteKind>(db, std::move(quote)); }
CmdResult<std::string> quote_next_number(db::DbState& db, const std::string& profile_id) {
  return next_number(db, DocTable::quote, profile_id);
}
CmdResult<std::vector<Invoice>> invoice_list(db::DbState& db, const std::string& profile_id) {
  return list_documents<InvoiceKind>(db, profile_id);
}
CmdResult<Invoice> invoice_upsert(db::DbState& db, Invoice invoice) {
  return upsert_document<InvoiceKind>(db, std::move(invoice));
}
CmdResult<std::string> invoice_next_number(db::DbState& db, const std::string& profile_id) {
  return next_number(db, DocTable::invoice, profile_id);
}

}  // namespace calvorin::commands
