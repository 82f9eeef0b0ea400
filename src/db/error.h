#pragma once
// Errors of the database layer and the French sentence each one gives the user.
#include <optional>
#include <string>

struct sqlite3;

namespace calvorin::db {

class DbError {
 public:
  enum class Kind {
    Engine,      // SQLite returned a result code other than success
    Conversion,  // a value was read but could not become the type asked for
    NoRow,       // a query that must return one row returned none
    Other,       // anything else of the layer (wrong SQL type, parameters …)
  };

  // code is the (extended) result code; message is the engine's text, when it gave one.
  static DbError engine(int code, std::optional<std::string> message);
  // The engine failure rc of the connection db, with the connection's message.
  static DbError from_connection(sqlite3* db, int rc);
  // reason is the inner error's own text, shown to the user as it is.
  static DbError conversion(std::string reason);
  static DbError no_row();
  static DbError other(std::string description);

  Kind kind() const noexcept { return kind_; }
  // Engine failures: the extended result code, and its low 8 bits.
  int code() const noexcept { return code_; }
  int primary_code() const noexcept { return code_ & 0xff; }
  // Engine failures: the engine's message; conversion and other: their text.
  const std::optional<std::string>& message() const noexcept { return message_; }

  // The layer's own description (English, but for conversion reasons of our own).
  std::string describe() const;

 private:
  DbError(Kind kind, int code, std::optional<std::string> message)
      : kind_(kind), code_(code), message_(std::move(message)) {}

  Kind kind_;
  int code_ = 0;
  std::optional<std::string> message_;
};

inline constexpr const char* kBusySentence =
    "La base de données est occupée — une autre fenêtre de Calvorin ou une sauvegarde en cours "
    "l'utilise. Réessayez dans quelques secondes.";
inline constexpr const char* kReadOnlySentence =
    "La base de données est en lecture seule : vérifiez les droits du dossier de données de "
    "Calvorin (ou l'espace disque disponible).";
inline constexpr const char* kCorruptSentence =
    "La base de données est endommagée. Restaurez votre dernière sauvegarde depuis Paramètres → "
    "Sauvegarde & données.";
inline constexpr const char* kFullSentence = "Le disque est plein : libérez de l'espace puis réessayez.";
inline constexpr const char* kQuoteNumberSentence =
    "Ce numéro de devis est déjà utilisé. Modifiez-le, ou créez le devis depuis l'écran Devis pour "
    "qu'un numéro libre soit attribué automatiquement.";
inline constexpr const char* kInvoiceNumberSentence =
    "Ce numéro de facture est déjà utilisé. Modifiez-le, ou créez la facture depuis l'écran "
    "Factures pour qu'un numéro libre soit attribué automatiquement.";
inline constexpr const char* kDeclarationPeriodSentence = "Une déclaration existe déjà pour cette période.";
inline constexpr const char* kForeignKeySentence =
    "Un élément lié (client, devis) n'existe plus. Actualisez la page puis recommencez.";
inline constexpr const char* kNotNullSentence =
    "Un champ obligatoire est vide. Complétez le formulaire puis réessayez.";
inline constexpr const char* kConflictSentence =
    "Cet enregistrement est en conflit avec un autre déjà présent (doublon).";
inline constexpr const char* kNoRowSentence =
    "Cet enregistrement n'existe plus (il a peut-être été supprimé depuis un autre écran). "
    "Actualisez la page.";
inline constexpr const char* kGenericPrefix = "Erreur de base de données : ";

// The one French sentence for any database-layer error. Never fails.
std::string map_sqlite_error(const DbError& error);

}  // namespace calvorin::db
