/*
 * Builds DbError values and turns each into one sentence for the user. The factories decide which
 * fields are filled: an engine failure carries SQLite's code and perhaps its text, while no_row
 * carries neither. map_sqlite_error chooses by kind, then for engine failures by the low 8 bits of
 * the code. Only constraint failures have their message searched for words, in
 * constraint_sentence.
 */
#include "db/error.h"

#include <algorithm>
#include <sqlite3.h>

namespace calvorin::db {

DbError DbError::engine(int code, std::optional<std::string> message) {
  return DbError(Kind::Engine, code, std::move(message));
}

DbError DbError::from_connection(sqlite3* db, int rc) {
  std::optional<std::string> message;
  if (db != nullptr) {
    // sqlite3_errmsg returns a buffer that a later call on the same connection may overwrite, so
    // the text is copied at once.
    if (const char* text = sqlite3_errmsg(db)) message = text;
  }
  return engine(rc, std::move(message));
}

DbError DbError::conversion(std::string reason) { return DbError(Kind::Conversion, 0, std::move(reason)); }

DbError DbError::no_row() { return DbError(Kind::NoRow, 0, std::nullopt); }

DbError DbError::other(std::string description) { return DbError(Kind::Other, 0, std::move(description)); }

std::string DbError::describe() const {
  switch (kind_) {
    case Kind::Engine:
      if (message_) return *message_;
      return sqlite3_errstr(code_);
    case Kind::NoRow:
      return "Query returned no rows";
    case Kind::Conversion:
    case Kind::Other:
      return message_.value_or(std::string());
  }
  return {};
}

namespace {

std::string lower_ascii(std::string text) {
  // Only the bytes A to Z change, so accented UTF-8 letters pass through intact and the locale
  // plays no part.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
  });
  return text;
}

bool contains(const std::string& haystack, const char* needle) {
  return haystack.find(needle) != std::string::npos;
}

// Expects text already in lower case. "UNIQUE constraint failed: invoice.profile_id,
// invoice.number" gives the invoice sentence; a duplicate client.id matches no specific test and
// ends at the conflict sentence.
std::string constraint_sentence(const std::string& lowered) {
  // The number and period rows only describe duplicates: SQLite also names
  // the column when it is left NULL, and that is a missing field, not a
  // number already in use.
  if (contains(lowered, "unique constraint")) {
    if (contains(lowered, "quote.number")) return kQuoteNumberSentence;
    if (contains(lowered, "invoice.number")) return kInvoiceNumberSentence;
    if (contains(lowered, "declaration.period_label")) return kDeclarationPeriodSentence;
  }
  if (contains(lowered, "foreign key")) return kForeignKeySentence;
  if (contains(lowered, "not null")) return kNotNullSentence;
  return kConflictSentence;
}

}  // namespace

std::string map_sqlite_error(const DbError& error) {
  switch (error.kind()) {
    case DbError::Kind::Engine: {
      const std::string& message = error.message() ? *error.message() : std::string();
      // Extended codes are reduced first: 2067, a unique violation, masked with 0xff is 19, which
      // is SQLITE_CONSTRAINT.
      switch (error.primary_code()) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
          return kBusySentence;
        case SQLITE_READONLY:
          return kReadOnlySentence;
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
          return kCorruptSentence;
        case SQLITE_FULL:
          return kFullSentence;
        case SQLITE_CONSTRAINT:
          return constraint_sentence(lower_ascii(message));
        default:
          return kGenericPrefix + message;
      }
    }
    case DbError::Kind::Conversion:
      return error.message().value_or(std::string());
    case DbError::Kind::NoRow:
      return kNoRowSentence;
    case DbError::Kind::Other:
      return kGenericPrefix + error.describe();
  }
  return kGenericPrefix + error.describe();
}

}  // namespace calvorin::db
