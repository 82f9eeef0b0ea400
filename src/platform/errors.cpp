/*
 * Turns an errno value into a French sentence. It asks the C library under a French locale first,
 * then a built-in table, and last gives the untranslated text. The locale objects are created on
 * first use and kept for the life of the process; the global locale is left untouched.
 */
#include <locale.h>
#include <string.h>

#include <cerrno>
#include <cstring>

#include "platform/platform.h"

namespace calvorin::platform {

namespace {

// Our own words for the failures a user meets, when the system has no French.
const char* own_words(int err) {
  switch (err) {
    case ENOSPC: return "Aucun espace disponible sur le périphérique";
    case EDQUOT: return "Quota d'espace disque dépassé";
    case EACCES: return "Permission non accordée";
    case EPERM: return "Opération non permise";
    case ENOENT: return "Aucun fichier ou dossier de ce nom";
    case EROFS: return "Système de fichiers accessible en lecture seulement";
    case EEXIST: return "Le fichier existe";
    case EISDIR: return "Est un dossier";
    case ENOTDIR: return "N'est pas un dossier";
    case ENOTEMPTY: return "Dossier non vide";
    case EIO: return "Erreur d'entrée-sortie";
    case EBUSY: return "Périphérique ou ressource occupé";
    case ETXTBSY: return "Fichier texte occupé";
    case ENAMETOOLONG: return "Nom de fichier trop long";
    case ELOOP: return "Trop de niveaux de liens symboliques";
    case EMFILE: return "Trop de fichiers ouverts";
    case ENFILE: return "Trop de fichiers ouverts dans le système";
    case EFBIG: return "Fichier trop volumineux";
    case ENOMEM: return "Mémoire insuffisante";
    case EINVAL: return "Argument invalide";
    case EXDEV: return "Lien croisé de périphérique invalide";
    case EAGAIN: return "Ressource temporairement non disponible";
    case EINTR: return "Appel système interrompu";
    case ENODEV: return "Aucun périphérique de ce type";
    default: return nullptr;
  }
}

locale_t c_locale() {
  static locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return c;
}

// A failed search is remembered too, so a locale installed later is seen only after a restart.
// LC_CTYPE is included so that accented letters come out in UTF-8.
locale_t french() {
  static locale_t fr = [] {
    for (const char* name : {"fr_FR.UTF-8", "fr_FR.utf8"})
      if (locale_t l = newlocale(LC_MESSAGES_MASK | LC_CTYPE_MASK, name, static_cast<locale_t>(0))) return l;
    return static_cast<locale_t>(0);
  }();
  return fr;
}

}  // namespace

std::string system_error_text(int err) {
  // The C text tells whether the system translated it at all.
  std::string english = c_locale() ? strerror_l(err, c_locale()) : std::strerror(err);
  // The locale can exist without its message catalogue. ENOENT then reads "No such file or
  // directory" in both locales, the texts are equal, and the table's "Aucun fichier ou dossier de
  // ce nom" is used instead.
  if (locale_t fr = french()) {
    std::string text = strerror_l(err, fr);
    if (!text.empty() && text != english) return text;
  }
  if (const char* own = own_words(err)) return own;
  return english;
}

}  // namespace calvorin::platform
