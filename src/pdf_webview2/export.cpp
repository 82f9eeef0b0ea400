/*
 * Turns one document's HTML into a PDF at the requested path. The path is vetted first, then the
 * HTML is cleared of redirecting tags and given a title, a marker and a policy. The web view tries
 * to print it, and an installed browser takes over if that gives nothing. Both engines write into
 * a private work folder; the winning file is stamped there and only then moved to the target. One
 * random identifier ties a run's work files and its marker together, and the last failure path
 * gathers both engines' causes for the journal, the diagnostics file and the user.
 */
#include "pdf_webview2/export.h"

#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "journal/journal.h"
#include "pdf_webview2/check.h"
#include "pdf_webview2/files.h"
#include "pdf_webview2/identity.h"
#include "platform/platform.h"

namespace calvorin::pdf {

namespace fs = std::filesystem;

namespace {

constexpr const char* kSource = "export-pdf";

// `needle` must be in lower case, since only the document's side is lowered. Folding ASCII alone
// keeps each byte in place, so positions found here can be used to cut and insert in the original.
std::size_t find_ci(const std::string& hay, std::string_view needle, std::size_t from) {
  for (std::size_t i = from; i + needle.size() <= hay.size(); ++i) {
    std::size_t k = 0;
    while (k < needle.size()) {
      char a = hay[i + k];
      if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
      if (a != needle[k]) break;
      ++k;
    }
    if (k == needle.size()) return i;
  }
  return std::string::npos;
}

// Just after the doctype's closing ">", or the start.
std::size_t after_doctype(const std::string& html) {
  auto d = find_ci(html, "<!doctype", 0);
  if (d == std::string::npos) return 0;
  auto gt = html.find('>', d);
  // A doctype that is never closed counts as none, and insertion then happens at the very start.
  return gt == std::string::npos ? 0 : gt + 1;
}

std::string one_decimal(double v) {
  char buf[32];
  // Unlike the printf family, to_chars ignores the locale, so the journal shows "2.5" even where
  // the decimal sign is a comma.
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 1);
  return std::string(buf, r.ptr);
}

std::string error_text(const std::error_code& ec) {
  return ec.message() + " (os error " + std::to_string(ec.value()) + ")";
}

// The system's limits: a whole path under PATH_MAX bytes, each name at most
// NAME_MAX bytes.
bool beyond_path_limit(const std::string& path) {
  // PATH_MAX counts the closing NUL, so 4095 bytes is the longest path that fits.
  if (path.size() >= 4096) return true;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    // Bytes are counted, not characters: a name of 128 "é" takes 256 bytes and is refused, though
    // it looks short.
    if (end - start > 255) return true;
    start = end + 1;
  }
  return false;
}

// Moves the finished PDF from the work folder to the target through a
// temporary file beside the target: the work folder may lie on another file
// system, and a copy straight over the target would cut the earlier file when
// the disk fills up. The sentence for the user on failure.
std::optional<std::string> deliver(const fs::path& produced, const std::string& out_path) {
  constexpr const char* kLead = "Le PDF a bien été produit, mais il n'a pas pu être enregistré à l'emplacement demandé";
  std::ifstream in(produced, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (!in || in.bad())
    return std::string(kLead) + " (" + error_text(std::error_code(EIO, std::generic_category())) +
           "). Redémarrez Calvorin puis réessayez.";
  struct stat st{};
  // Asked before the replacement, since afterwards a file at the target would say nothing about
  // what was there earlier. lstat looks at the entry itself, so a dangling link counts as present
  // too.
  const bool existed = ::lstat(out_path.c_str(), &st) == 0;
  const platform::ReplaceOutcome r = platform::replace_file(out_path, bytes.view());
  if (!r.error) return std::nullopt;
  if (r.error == ENOSPC || r.error == EDQUOT) {
    std::string s = std::string(kLead) + " : " +
                    (r.error == ENOSPC ? "aucun espace disponible sur le disque" : "quota d'espace disque dépassé") +
                    ". Libérez de la place puis réessayez.";
    // The user is told that the earlier file is intact only if there was one and the outcome is
    // not marked in_place; a write into the file itself could have changed it.
    if (existed && !r.in_place) s += " Le fichier déjà présent à cet emplacement n'a pas été modifié.";
    return s;
  }
  return std::string(kLead) + " (" + error_text(std::error_code(r.error, std::generic_category())) +
         "). Il est peut-être ouvert dans un lecteur PDF — fermez-le puis réessayez.";
}

}  // namespace

// Falls from the document's title to the file name, then to a fixed text: "/tmp/Rapport  mars.pdf"
// without a title gives "Rapport mars". The result is never empty, which matters because
// check_pdf_bytes skips the title comparison for an empty expectation.
std::string expected_title_for(const std::string& html, const std::string& out_path) {
  if (auto t = extract_html_title(html)) return *t;
  std::string stem = collapse_whitespace(fs::path(out_path).stem().string());
  if (!stem.empty()) return stem;
  return "Document Calvorin";
}

// Walks from one "<meta" to the next and copies the text between the dropped tags, with `copied`
// marking where the uncopied remainder begins. Kept tags are copied along with the text around
// them, byte for byte.
std::string without_refresh(const std::string& html) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
  auto lower = [](std::string v) {
    for (char& c : v)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return v;
  };
  std::string out;
  std::size_t copied = 0;
  for (std::size_t at = find_ci(html, "<meta", 0); at != std::string::npos; at = find_ci(html, "<meta", at + 5)) {
    std::size_t i = at + 5;
    // The name must end here, or "<metadata>" would be taken for a meta tag.
    if (i < html.size() && !space(html[i]) && html[i] != '/' && html[i] != '>') continue;
    // The attributes as the page's parser reads them, up to the tag's end.
    bool navigates = false;
    while (i < html.size() && html[i] != '>') {
      if (space(html[i]) || html[i] == '/') {
        ++i;
        continue;
      }
      // The first character is taken whatever it is, even "=", which an HTML parser also makes
      // part of the name at this position.
      std::size_t name_start = i++;
      while (i < html.size() && !space(html[i]) && html[i] != '/' && html[i] != '>' && html[i] != '=') ++i;
      std::string name = lower(html.substr(name_start, i - name_start));
      while (i < html.size() && space(html[i])) ++i;
      std::string value;
      if (i < html.size() && html[i] == '=') {
        ++i;
        while (i < html.size() && space(html[i])) ++i;
        if (i < html.size() && (html[i] == '"' || html[i] == '\'')) {
          char q = html[i++];
          std::size_t end = html.find(q, i);
          // A quote that is never closed takes the rest of the document as its value, and the tag
          // then reaches to the end.
          if (end == std::string::npos) end = html.size();
          value = html.substr(i, end - i);
          i = end < html.size() ? end + 1 : end;
        } else {
          // An unquoted value runs on through "/", so only white space or ">" ends it.
          std::size_t start = i;
          while (i < html.size() && !space(html[i]) && html[i] != '>') ++i;
          value = html.substr(start, i - start);
        }
      }
      if (name != "http-equiv") continue;
      // Only the harmless kinds stay; a reference such as "&#114;" could
      // spell "refresh".
      std::string kind = lower(value);
      while (!kind.empty() && space(kind.back())) kind.pop_back();
      while (!kind.empty() && space(kind.front())) kind.erase(0, 1);
      // One kind outside the two allowed is enough, even if the tag repeats http-equiv: the flag
      // is never set back within a tag.
      if (kind != "content-type" && kind != "content-security-policy") navigates = true;
    }
    if (!navigates) continue;
    out.append(html, copied, at - copied);
    copied = i < html.size() ? i + 1 : html.size();
    // `copied` is at least at + 5 here, so the subtraction can't wrap, and the loop's own + 5
    // lands exactly on the first byte after the tag.
    at = copied - 5;  // the search goes on after the tag
  }
  // Zero means that no tag was dropped, as any dropped tag moves `copied` past its five opening
  // characters.
  if (copied == 0) return html;
  out.append(html, copied, std::string::npos);
  return out;
}

std::string prepare_html(const std::string& html, const std::string& expected_title, const std::string& token) {
  // A page that sends the engine elsewhere would print that page, and reach
  // the network on the way.
  std::string out = without_refresh(html);
  // A blank title counts as missing here too. The new one goes in ahead of it, and so is the first
  // title that a parser or extract_html_title meets.
  if (!extract_html_title(html)) {
    std::string t;
    for (char c : expected_title) {
      // "R&D <v2>" becomes "R&amp;D &lt;v2&gt;", which reads back as the same text. Unescaped, a
      // file name holding "</title>" would close the element early and the PDF's title would not
      // match the expected one.
      if (c == '&') t += "&amp;";
      else if (c == '<') t += "&lt;";
      else if (c == '>') t += "&gt;";
      else t += c;
    }
    out.insert(after_doctype(out), "<title>" + t + "</title>");
  }
  // The policy follows the marker, ahead of anything the document holds: a
  // script written before its head would otherwise run before the policy.
  // The parser opens the head for it, and the document's own html and head
  // tags then only lend their attributes.
  const std::string marker = "<meta name=\"calvorin-pdf\" content=\"" + token + "\">" + kPrintPolicyMeta;
  // Goes in at the same offset as the title but later, and so ends up before it: doctype, marker,
  // policy, title, document.
  out.insert(after_doctype(out), marker);
  return out;
}

db::Result<std::string, std::string> export_pdf(shell::App* app, const records::PdfExportInput& input,
                                                const ExportLimits& limits) {
  const std::string& out_path = input.out_path;
  // The system would stop the path at its first NUL and write over the file
  // named by the part before it.
  if (out_path.find('\0') != std::string::npos) {
    std::string shown;
    for (char c : out_path) shown += c == '\0' ? std::string("\xE2\x90\x80") : std::string(1, c);
    return db::fail("Le chemin « " + shown + " » contient un caractère nul : il ne peut désigner aucun fichier. Renommez-le.");
  }
  if (beyond_path_limit(out_path))
    return db::fail(std::string(
        "Le chemin d'enregistrement dépasse la limite du système (4096 octets, 255 par nom de dossier ou de "
        "fichier). Choisissez un dossier moins profond, ou raccourcissez le nom du document."));

  // Every work entry lives in a folder of this user only: nobody else can
  // plant a link there or steer the sweep.
  files::WorkDir wd = files::work_dir();
  if (!wd.error.empty()) {
    journal::journal_log("ERREUR", kSource, "dossier de travail inutilisable : " + wd.error);
    return db::fail("Le PDF n'a pas pu être produit (" + wd.error + "). Redémarrez Calvorin puis réessayez.");
  }
  const fs::path& tmp = wd.path;
  // Runs before this export creates anything, with an age limit of 21600 seconds, or six hours.
  files::sweep(tmp, kSweepAgeSeconds);

  // The work page, the browser profile and both outputs carry this identifier, so two exports at
  // once do not share files.
  const std::string uuid = uuid_v4();
  const std::string token = simple_form(uuid);
  const std::string title = expected_title_for(input.html, out_path);
  const std::string html = prepare_html(input.html, title, token);

  std::error_code ec;
  fs::path parent = fs::path(out_path).parent_path();
  // A bare name such as "a.pdf" has no parent, and there is no folder to create.
  if (!parent.empty()) {
    fs::create_directories(parent, ec);
    if (ec)
      return db::fail("Le dossier de destination n'a pas pu être créé (" + error_text(ec) +
                      "). Choisissez un autre emplacement dans Paramètres → Sauvegarde & données.");
  }

  const fs::path work = tmp / ("calvorin-" + uuid + ".html");
  // A failed write does not end the export: the web view is also given the HTML itself, and the
  // browser engine learns of the failure through its first argument. The error text is kept for
  // the final report.
  std::optional<std::string> work_error = files::write_new(work, html);
  const fs::path profile = tmp / ("calvorin-profile-" + uuid);
  // Each engine has its own output, so a partial file left by the web view can't be mistaken for
  // the browser's.
  const fs::path out1 = tmp / ("calvorin-out-" + uuid + "-wv.pdf");
  const fs::path out2 = tmp / ("calvorin-out-" + uuid + ".pdf");
  const std::string url2 = files::file_url(work);

  std::optional<fs::path> produced;
  std::string engine_message;
  std::string cause1;
  if (!app || !app->has_windows()) {
    cause1 = "indisponible hors application";
  } else if (env_flag_is_one(kSansWebview)) {
    cause1 = std::string("désactivé pour le test (") + kSansWebview + "=1)";
  } else {
    auto r = print_with_webview2(*app, html, work, out1, token, title, limits.webview);
    // The result holds either the success or the reason as text; the reason is kept even if the
    // browser then succeeds, for the journal line.
    if (auto* ok = std::get_if<WebviewSuccess>(&r)) {
      produced = ok->output;
      engine_message = "moteur=webview2 durée=" + one_decimal(ok->seconds) + " s chargement=" + ok->mode +
                       (ok->remark.empty() ? "" : " remarque=" + ok->remark);
    } else {
      cause1 = std::get<std::string>(r);
    }
  }

  std::optional<BrowserAttemptReport> report;
  if (!produced) {
    auto t0 = std::chrono::steady_clock::now();
    report = print_with_headless_browser(!work_error, url2, out2, title, profile, limits.browser);
    // The sense is reversed here: an empty report means success, a filled one failure.
    if (!report) {
      produced = out2;
      double d = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      engine_message = "moteur=edge (secours) durée=" + one_decimal(d) + " s \xE2\x80\x94 cause vue web : " + cause1;
    }
  }

  fs::remove(work, ec);
  fs::remove_all(profile, ec);
  // Only the winning output outlives this loop. Errors from the clean-up land in `ec` and are
  // ignored, since a leftover must not spoil a good PDF.
  for (const auto& o : {out1, out2})
    if (!produced || o != *produced) fs::remove(o, ec);

  if (produced) {
    // The level hangs on the message's opening words: a PDF made by the fallback is logged as a
    // warning, because the web view failed or was skipped. Rewording "moteur=edge" above would
    // silently turn it into INFO.
    journal::journal_log(engine_message.rfind("moteur=edge", 0) == 0 ? "AVERT" : "INFO", kSource,
                         "PDF produit \xE2\x80\x94 " + engine_message + " \xE2\x80\x94 " + title);
    // Stamped before delivery, so the target is written once. The success line is already in the
    // journal by now; if delivery fails, an error line follows it.
    stamp_pdf_creator(*produced);
    std::optional<std::string> refusal = deliver(*produced, out_path);
    // The work copy goes whether or not delivery worked, so after a refusal the user has to export
    // again.
    fs::remove(*produced, ec);
    if (refusal) {
      journal::journal_log("ERREUR", kSource, *refusal);
      return db::fail(std::move(*refusal));
    }
    return out_path;
  }

  BrowserAttemptReport r = report ? *report : BrowserAttemptReport{"non tenté", {}, {}, false, false};
  const std::string work_note = work_error ? " ; fichier de travail non écrit : " + *work_error : "";
  const std::string browser_shown = r.browser.empty() ? "introuvable" : r.browser;
  std::string attempts;
  for (std::size_t i = 0; i < r.attempts.size(); ++i) attempts += (i ? " ; " : "") + r.attempts[i];
  // With no attempt listed, the cause stands in for the list, so the summary still names a reason.
  if (r.attempts.empty()) attempts = r.cause;
  const std::string summary = "vue web : " + cause1 + " ; navigateur (" + browser_shown + ") : " + attempts + work_note +
                              " \xE2\x80\x94 destination=" + out_path;
  std::fprintf(stderr, "[calvorin] export PDF échoué : %s\n", summary.c_str());
  std::fflush(stderr);
  journal::journal_log("ERREUR", kSource, summary);

  std::string diag = std::string("Calvorin ") + CALVORIN_VERSION + " - diagnostic d'export PDF\n";
  diag += "Destination : " + out_path + "\n";
  diag += "Titre attendu : " + title + "\n\n";
  diag += "Moteur 1 (vue web intégrée) :\n  " + cause1 + "\n\n";
  diag += "Moteur 2 (navigateur Chromium, secours) : " + browser_shown + "\n";
  if (r.attempts.empty()) diag += "  " + r.cause + "\n";
  for (const auto& a : r.attempts) diag += "  " + a + "\n";
  diag += work_note.empty() ? "" : work_note;
  // The name is fixed, unlike the work files, so a later failure writes to the same place.
  const fs::path diag_path = tmp / kDiagnosticName;
  const std::string support =
      files::write_replacing_link(diag_path, diag)
          ? std::string()
          : " Si le problème persiste, envoyez ce fichier au support : " + diag_path.string();

  // Long causes are cut to 80 and 60 characters to keep the sentence readable; the journal and the
  // diagnostics text hold them in full.
  const std::string cause =
      "moteur intégré : " + truncate_with_ellipsis(cause1, 80) + " ; secours navigateur : " + truncate_with_ellipsis(r.cause, 60);
  // Tested before the time limit: if both flags are set, the advice about the wrong page wins. The
  // pointer to the diagnostics file is added only to the general sentence at the end.
  if (r.wrong_page)
    return db::fail("Le PDF n'a pas pu être produit (" + cause +
                    "). Vérifiez que votre antivirus n'empêche pas Calvorin d'écrire dans le dossier temporaire du "
                    "système, puis réessayez.");
  if (r.timed_out)
    return db::fail("Le PDF n'a pas pu être produit (" + cause +
                    "). Votre ordinateur semble très sollicité : fermez les applications inutiles, puis réessayez.");
  return db::fail("Le PDF n'a pas pu être produit (" + cause + "). Redémarrez Calvorin puis réessayez." + support);
}

}  // namespace calvorin::pdf
