/*
 * Routes each command the page calls by name to the C++ body that serves it, and answers with JSON
 * text or a failure sentence. handle_call finds the name in a table sorted at compile time, whose
 * row gives the mode, the expected parameters and the body. Arguments are read against that
 * parameter list before the body starts, and the body then fetches them by position, so the lists
 * and the indexes must change together. Sync and inline_sync bodies run on the calling thread,
 * async ones as a task on AsyncRuntime, with long waits moved on to its blocking pool. Work that
 * outlives its body keeps its own copy of the call's respond function.
 */
#include "lib/dispatcher.h"

#include <algorithm>
#include <array>
#include <functional>
#include <ctime>

#include "account/account.h"
#include "ai/ai.h"
#include "commands/email.h"
#include "commands/files.h"
#include "commands/interface_storage.h"
#include "platform/platform.h"
#include "commands/record_store.h"
#include "commands/secrets.h"
#include "db/db.h"
#include "einvoicing/einvoicing.h"
#include "journal/journal.h"
#include "json/json.h"
#include "json/record.h"
#include "lib/args.h"
#include "lib/runtime.h"
#include "pdf_webview2/export.h"
#include "records/records.h"
#include "sauvegarde/sauvegarde.h"

namespace calvorin::lib {

namespace {

using Body = void (*)(shell::Call&, const Args&);

// ---- replies -----------------------------------------------------------------

void reply_null(shell::Call& c) { c.respond(shell::Reply::success_text("null")); }

// Paths come from the file system and need not be valid UTF-8; the page can
// only read valid text, so bad sequences become U+FFFD.
std::string valid_text(const std::string& s) { return journal::valid_text(s); }

// success_text carries JSON source, not plain text, so a string has to be quoted and escaped here
// first: the path C:\a leaves as "C:\\a", quotes included.
void reply_string(shell::Call& c, const std::string& s) {
  std::string out;
  json::write_string(out, valid_text(s));
  c.respond(shell::Reply::success_text(std::move(out)));
}

// The sentence becomes the failure message as it stands. Callers whose message may hold bytes from
// outside pass it through valid_text first.
void reply_error(shell::Call& c, std::string sentence) { c.respond(shell::Reply::failure(std::move(sentence))); }

// Shared exit for command results: a failure is answered here and write is never called, so the
// callbacks handle success only. write runs before this function returns, which is why the
// callers' lambdas may capture the call by reference. Commands with nothing to return pass a
// lambda taking auto&, which accepts whatever success type the command has, and answer null.
template <class T, class F>
void reply_result(shell::Call& c, commands::CmdResult<T>&& r, F&& write) {
  if (!r.ok()) return reply_error(c, std::move(r).error());
  write(r.value());
}

// ---- bodies of the wrappers: arguments already read, in catalogue order ----

void w_open_path(shell::Call& c, const Args& a) {
  reply_result(c, commands::open_path(a.text(0)), [&](auto&) { reply_null(c); });
}

void w_reveal_in_folder(shell::Call& c, const Args& a) {
  reply_result(c, commands::reveal_in_folder(a.text(0)), [&](auto&) { reply_null(c); });
}

// The reply is the path that save_file returns, which the page should use from then on instead of
// the one it sent.
void w_save_file(shell::Call& c, const Args& a) {
  reply_result(c, commands::save_file(a.text(0), a.bytes(1)), [&](const std::string& p) { reply_string(c, p); });
}

// Answers the content as a JSON array of numbers, one per byte, so binary files pass through a
// text reply unchanged. The bytes 7 and 255 give [7,255], and an empty file gives [].
void w_read_file(shell::Call& c, const Args& a) {
  reply_result(c, commands::read_file(a.text(0)), [&](const std::vector<std::uint8_t>& bytes) {
    std::string out;
    // Upper bound, so the string is not reallocated while it grows: a byte takes at most three
    // digits and a comma, plus two for the brackets. Two bytes reserve 10 characters, and the
    // longest case, [255,255], uses 9.
    out.reserve(bytes.size() * 4 + 2);
    out += '[';
    for (size_t i = 0; i < bytes.size(); ++i) {
      // The comma goes before every element but the first, which leaves no trailing comma for the
      // JSON parser to reject.
      if (i) out += ',';
      json::write_u64(out, bytes[i]);
    }
    out += ']';
    c.respond(shell::Reply::success_text(std::move(out)));
  });
}

void w_join_path(shell::Call& c, const Args& a) {
  reply_result(c, commands::join_path(a.text(0), a.text(1)), [&](const std::string& p) { reply_string(c, p); });
}

void w_delete_file(shell::Call& c, const Args& a) {
  reply_result(c, commands::delete_file(a.text(0)), [&](auto&) { reply_null(c); });
}

void w_app_documents_dir(shell::Call& c, const Args&) {
  reply_result(c, commands::app_documents_dir(), [&](const std::string& p) { reply_string(c, p); });
}

// Reads index 1 because the app handle holds slot 0 of p_copy_into_documents. Handles count as
// positions in all the parameter lists, although a.app() and a.db() are fetched without an index.
void w_copy_into_documents(shell::Call& c, const Args& a) {
  reply_result(c, commands::copy_into_documents(a.text(1)), [&](const commands::StoredFile& f) {
    std::string out = "{\"path\":";
    json::write_string(out, valid_text(f.path));
    out += ",\"name\":";
    json::write_string(out, valid_text(f.name));
    out += ",\"size\":";
    json::write_u64(out, f.size);
    out += '}';
    c.respond(shell::Reply::success_text(std::move(out)));
  });
}

void w_close_splash(shell::Call& c, const Args& a) {
  // Marked before the splash is closed, so the time recorded does not include the closing itself.
  // The result of close_splash is dropped and the page gets null either way.
  platform::startup_mark("close-splash");
  (void)commands::close_splash(a.app());
  reply_null(c);
}

void i_default_download_dir(shell::Call& c, const Args&) {
  reply_result(c, commands::default_download_dir(), [&](const std::string& p) { reply_string(c, p); });
}

// ---- backups ----------------------------------------------------------------

void w_sauvegarde_ecrire(shell::Call& c, const Args& a) {
  // Taken out of the arguments into a local first, because contenu is the whole backup text and
  // can be large.
  const std::string contenu = a.take_text(2);
  // A missing avantRestauration counts as false. The current time is passed in rather than read by
  // the backup code, as for comptes and secours below.
  auto r = sauvegarde::ecrire(a.opt_text(1), contenu, a.opt_boolean(3).value_or(false), std::time(nullptr));
  if (!r) return reply_error(c, std::move(r).error());
  c.respond(shell::Reply::success_text(sauvegarde::to_json(r.value())));
}

void w_sauvegarde_lister(shell::Call& c, const Args& a) {
  auto r = sauvegarde::lister(a.opt_text(1));
  if (!r) return reply_error(c, std::move(r).error());
  c.respond(shell::Reply::success_text(sauvegarde::to_json(r.value())));
}

void w_sauvegarde_comptes(shell::Call& c, const Args& a) {
  auto r = sauvegarde::comptes(a.opt_text(1), std::time(nullptr));
  if (!r) return reply_error(c, std::move(r).error());
  c.respond(shell::Reply::success_text(sauvegarde::to_json(r.value())));
}

// Returns the backup's content as one JSON string: the page receives text and has to parse it
// itself.
void w_sauvegarde_lire(shell::Call& c, const Args& a) {
  auto r = sauvegarde::lire(a.text(0));
  if (!r) return reply_error(c, std::move(r).error());
  std::string out;
  // An estimate, not a bound: the two quotes plus room for one escaped character in eight. A
  // backup of 800 bytes reserves 902, and one with more escapes simply makes the string grow.
  out.reserve(r.value().size() + r.value().size() / 8 + 2);
  json::write_string(out, r.value());
  c.respond(shell::Reply::success_text(std::move(out)));
}

void w_sauvegarde_secours(shell::Call& c, const Args& a) {
  auto r = sauvegarde::secours(a.opt_text(1), a.text(2), a.text(3), std::time(nullptr));
  if (!r) return reply_error(c, std::move(r).error());
  reply_string(c, r.value());
}

void i_sauvegarde_dossier_defaut(shell::Call& c, const Args&) {
  auto r = sauvegarde::backup_default_folder();
  if (!r) return reply_error(c, std::move(r).error());
  reply_string(c, r.value().string());
}

// The line count is optional and is handed on as such, so journal_read_cmd decides what a missing
// count means.
void w_journal_read(shell::Call& c, const Args& a) { reply_string(c, journal::journal_read_cmd(a.opt_count(0))); }

// The journal reports through a variant holding either a Failure or the path, not through
// CmdResult, so reply_result does not fit and the two cases are told apart by hand.
void w_journal_path(shell::Call& c, const Args&) {
  auto r = journal::journal_path_cmd();
  if (auto* f = std::get_if<journal::Failure>(&r)) return reply_error(c, f->message);
  reply_string(c, std::get<std::string>(r));
}

void w_journal_write(shell::Call& c, const Args& a) {
  journal::journal_write_cmd(a.text(0), a.text(1), a.text(2));
  reply_null(c);
}

// journal_clear_cmd returns a value only when it failed, so an empty result is the success case
// here.
void w_journal_clear(shell::Call& c, const Args&) {
  if (auto f = journal::journal_clear_cmd()) return reply_error(c, f->message);
  reply_null(c);
}

// Three outcomes: a database error is a failure, a key without a value is a successful null, and a
// stored value is a JSON string. A stored empty string arrives as "" and so stays distinct from
// null.
void w_settings_get(shell::Call& c, const Args& a) {
  auto r = db::settings_get(a.db(), a.text(1));
  if (!r.ok()) return reply_error(c, std::move(r).error());
  if (!r.value()) return reply_null(c);
  reply_string(c, *r.value());
}

void w_settings_set(shell::Call& c, const Args& a) {
  auto r = db::settings_set(a.db(), a.text(1), a.text(2));
  if (!r.ok()) return reply_error(c, std::move(r).error());
  reply_null(c);
}

void w_api_key_set(shell::Call& c, const Args& a) {
  reply_result(c, commands::api_key_set(a.db(), a.text(1), a.text(2)), [&](const commands::ApiKeyInfo& info) {
    c.respond(shell::Reply::success_text(commands::write_api_key_info(info)));
  });
}

// Answers an array of names, and [] when there are none, so the page can iterate without testing
// for null.
void w_api_key_list(shell::Call& c, const Args& a) {
  reply_result(c, commands::api_key_list(a.db()), [&](const std::vector<std::string>& names) {
    std::string out = "[";
    for (size_t i = 0; i < names.size(); ++i) {
      if (i) out += ',';
      json::write_string(out, names[i]);
    }
    out += ']';
    c.respond(shell::Reply::success_text(std::move(out)));
  });
}

// Records: the reply is the record (or list) written compactly.
template <class T>
void reply_json(shell::Call& c, commands::CmdResult<T>&& r) {
  // The record is serialised inside the callback, while r still holds it, so v needs no copy.
  reply_result(c, std::move(r), [&](const T& v) { c.respond(shell::Reply::success_text(json::to_text(v))); });
}

void w_profile_get(shell::Call& c, const Args& a) { reply_json(c, commands::profile_get(a.db())); }
// The record type is named twice, here and in the matching rec<> entry of the catalogue. Both have
// to name the same type, since the entry picks the reader that builds the record and this line
// fetches it by that type.
void w_profile_upsert(shell::Call& c, const Args& a) {
  reply_json(c, commands::profile_upsert(a.db(), a.record<records::Profile>(1)));
}
void w_client_list(shell::Call& c, const Args& a) { reply_json(c, commands::client_list(a.db(), a.text(1))); }
void w_client_upsert(shell::Call& c, const Args& a) {
  reply_json(c, commands::client_upsert(a.db(), a.record<records::Client>(1)));
}
void w_quote_list(shell::Call& c, const Args& a) { reply_json(c, commands::quote_list(a.db(), a.text(1))); }
void w_quote_upsert(shell::Call& c, const Args& a) {
  reply_json(c, commands::quote_upsert(a.db(), a.record<records::Quote>(1)));
}
// The number is a bare string, so it goes through reply_string for its quotes, where the records
// around it are serialised by reply_json.
void w_quote_next_number(shell::Call& c, const Args& a) {
  reply_result(c, commands::quote_next_number(a.db(), a.text(1)), [&](const std::string& n) { reply_string(c, n); });
}
void w_invoice_list(shell::Call& c, const Args& a) { reply_json(c, commands::invoice_list(a.db(), a.text(1))); }
void w_invoice_upsert(shell::Call& c, const Args& a) {
  reply_json(c, commands::invoice_upsert(a.db(), a.record<records::Invoice>(1)));
}
void w_invoice_next_number(shell::Call& c, const Args& a) {
  reply_result(c, commands::invoice_next_number(a.db(), a.text(1)),
               [&](const std::string& n) { reply_string(c, n); });
}
void w_revenue_add(shell::Call& c, const Args& a) {
  reply_json(c, commands::revenue_add(a.db(), a.record<records::RevenueEntry>(1)));
}
void w_revenue_list(shell::Call& c, const Args& a) { reply_json(c, commands::revenue_list(a.db(), a.text(1))); }
void w_declaration_list(shell::Call& c, const Args& a) {
  reply_json(c, commands::declaration_list(a.db(), a.text(1)));
}
// The reference number is optional: leaving it out still marks the declaration paid and passes an
// empty optional down.
void w_declaration_mark_paid(shell::Call& c, const Args& a) {
  reply_result(c, commands::declaration_mark_paid(a.db(), a.text(1), a.opt_text(2)), [&](auto&) { reply_null(c); });
}

// The interface's storage: queued in the order the page sent it, answered
// once the database holds the change (or refused it).
commands::InterfaceStorage::Done stockage_answer(shell::Call& c) {
  // respond is copied into the closure because the answer may come after the body has returned and
  // the call has been destroyed. Capturing c itself would leave a dangling reference.
  return [respond = c.respond](std::optional<std::string> error) {
    if (error) respond(shell::Reply::failure(std::move(*error)));
    else respond(shell::Reply::success_text("null"));
  };
}
// Common path of writing and removing a key: a value replaces the content, nullopt removes the
// key. It sends no reply on success, since stockage_answer does that once the storage reports
// back, and a reply added here would claim success too early.
void w_stockage(shell::Call& c, const Args& a, std::optional<std::string> value) {
  auto storage = a.app().state<commands::InterfaceStorage>();
  if (!storage) return reply_error(c, state_not_managed("stockage", c.command));
  storage->write(a.text(1), std::move(value), stockage_answer(c));
}
// An empty text is still a value: it stores an empty string, while only stockage_effacer passes
// nullopt and removes the key.
void w_stockage_ecrire(shell::Call& c, const Args& a) { w_stockage(c, a, a.take_text(2)); }
void w_stockage_effacer(shell::Call& c, const Args& a) { w_stockage(c, a, std::nullopt); }
// Only the changed span of a long value: the core splices its own copy.
void w_stockage_modifier(shell::Call& c, const Args& a) {
  auto storage = a.app().state<commands::InterfaceStorage>();
  // Without the managed storage nothing is queued, so the refusal is sent here and the callback is
  // never built. Each storage command makes this same check before it touches its arguments.
  if (!storage) return reply_error(c, state_not_managed("stockage", c.command));
  // The arguments follow the order of p_stockage_modifier: cle, debut, fin, texte, longueur. Three
  // of them are ids of the same type, so swapping two would still compile.
  storage->modify(a.text(1), a.id(2), a.id(3), a.text(4), a.id(5), stockage_answer(c));
}

// The fingerprint of a key's value as held after the writes sent before
// this call, or null (no value, or its last change refused): what the page
// derived from its own copy is tied to that very text.
void w_stockage_empreinte(shell::Call& c, const Args& a) {
  auto storage = a.app().state<commands::InterfaceStorage>();
  if (!storage) return reply_error(c, state_not_managed("stockage", c.command));
  // Answered at once from the returned optional, unlike the writes, which answer through a
  // callback.
  auto fingerprint = storage->fingerprint(a.text(1));
  if (fingerprint) reply_string(c, *fingerprint);
  else reply_null(c);
}

// A restore: every key of the snapshot, [{"cle", "valeur" (text, or null to
// remove the key)}], in one transaction; answered once it is committed.
void w_sauvegarde_appliquer(shell::Call& c, const Args& a) {
  auto storage = a.app().state<commands::InterfaceStorage>();
  if (!storage) return reply_error(c, state_not_managed("stockage", c.command));
  // Entries are collected in full before anything is written, so one malformed element refuses the
  // whole restore and leaves the storage as it was.
  std::vector<commands::InterfaceStorage::Entry> entries;
  for (auto& e : a.take_values(1)) {
    // find is called only on objects; anything else gets end() as a placeholder. The test below
    // checks is_object first and compares with end() before each dereference, so its conditions
    // must keep their order.
    auto k = e.is_object() ? e.find("cle") : e.end();
    auto v = e.is_object() ? e.find("valeur") : e.end();
    if (!e.is_object() || k == e.end() || !k->is_string() || v == e.end() || !(v->is_string() || v->is_null()))
      return reply_error(c, "Restauration refusée : chaque écriture doit nommer sa clé et donner un texte ou null.");
    // Stays empty when valeur is null, which write_all receives as a removal. For example
    // {"cle":"a","valeur":null} becomes the entry ("a", nullopt), while {"cle":"a","valeur":""}
    // stores an empty text.
    std::optional<std::string> value;
    if (v->is_string()) value = std::move(v->get_ref<std::string&>());
    // The strings are moved out of the parsed values, so a large snapshot is not held twice. This
    // is sound because e is not read again after this line.
    entries.emplace_back(std::move(k->get_ref<std::string&>()), std::move(value));
  }
  // One answer covers the whole batch: the callback fires for the set, not for each key.
  storage->write_all(std::move(entries), stockage_answer(c));
}

// Sends within the async task itself rather than on the blocking pool, and answers once send_email
// returns.
void t_send_email(shell::Call& c, const Args& a) {
  reply_result(c, commands::send_email(a.db(), a.record<records::EmailInput>(1)), [&](auto&) { reply_null(c); });
}

// The driver blocks for as long as its engines run: it goes to the blocking
// pool, which answers the call when the export ends.
void t_pdf_export_via_chromium(shell::Call& c, const Args& a) {
  // The captures are evaluated now, while the Args still exist: the input is stored in the
  // closure, but the app is only a pointer and must outlive the export.
  AsyncRuntime::get().spawn_blocking(
      [respond = c.respond, app = &a.app(), input = a.record<records::PdfExportInput>(1)] {
        // The job runs after run_row has returned, so run_row's own catch cannot see an exception
        // thrown here. Without this block the call would stay unanswered.
        try {
          auto r = pdf::export_pdf(app, input);
          if (!r.ok()) return respond(shell::Reply::failure(std::move(r).error()));
          std::string out;
          json::write_string(out, valid_text(r.value()));
          respond(shell::Reply::success_text(std::move(out)));
        } catch (const std::exception& e) {
          respond(shell::Reply::failure(std::string("La génération du PDF s'est interrompue : ") + e.what()));
        }
      });
}

// Takes the respond function rather than the call, because a login ends after its call is gone.
// Status, logout and login thus share one reply shape, the account status as JSON.
void reply_account(const std::function<void(shell::Reply)>& respond, commands::CmdResult<records::AccountStatus> r) {
  if (!r.ok()) return respond(shell::Reply::failure(std::move(r).error()));
  respond(shell::Reply::success_text(json::to_text(r.value())));
}

void t_account_status(shell::Call& c, const Args& a) { reply_account(c.respond, account::account_status(a.db())); }

void t_account_logout(shell::Call& c, const Args& a) { reply_account(c.respond, account::account_logout(a.db())); }

// The browser wait goes to the blocking pool; the end of the login comes back
// to the runtime, and answers the call.
void t_account_login(shell::Call& c, const Args& a) {
  // Two executors in fixed order: the first runs work on the blocking pool, the second brings it
  // back to the runtime. Swapping them would put the long browser wait on the runtime's own tasks.
  account::Executors run{[](std::function<void()> f) { AsyncRuntime::get().spawn_blocking(std::move(f)); },
                         [](std::function<void()> f) { AsyncRuntime::get().spawn(std::move(f)); }};
  // Returns without a reply. The call is answered from the callback when the login ends, so
  // respond is copied into it and the result is moved on to reply_account.
  account::account_login(a.db(), std::move(run), [respond = c.respond](auto r) { reply_account(respond, std::move(r)); });
}

// Answers null without saying whether a login was in progress. The cancelled login, if there was
// one, has its own call and its own answer.
void t_account_cancel_login(shell::Call& c, const Args&) {
  account::account_cancel_login();
  reply_null(c);
}

// ---- the approved platform -------------------------------------------------------

namespace pa = einvoicing;
// Marks a credential that pa_caller must not read from an optional slot. It is negative so that it
// cannot equal a real index, which is why refresh and secret are int while the other positions are
// size_t.
constexpr int kNoArg = -1;

// The caller of a platform command: its credentials, and the profile whose
// secret entries hold them when one is named.
pa::Caller pa_caller(const Args& a, std::size_t client, int refresh, int secret, std::size_t base,
                     std::size_t profile) {
  // Each index is a position in the command's own parameter list. For pa_status, p_pa_client is
  // app, db, clientId, refreshToken, clientSecret, apiBaseUrl, profileId, hence 2, 3, 4, 5, 6. One
  // parameter inserted before the credentials shifts them all: pa_check_siren has siren at 3 and
  // passes 2, 4, 5, 6, 7.
  pa::Caller c;
  // app and db are borrowed pointers. The caller can be moved into a pool job, so both objects
  // have to outlive that job.
  c.app = &a.app();
  c.db = &a.db();
  c.client_id = a.text(client);
  if (refresh != kNoArg) c.refresh_token = a.opt_text(static_cast<std::size_t>(refresh));
  if (secret != kNoArg) c.client_secret = a.opt_text(static_cast<std::size_t>(secret));
  c.api_base_url = a.opt_text(base);
  c.profile_id = a.opt_text(profile);
  return c;
}

// A refusal may quote the platform's reply, which need not be valid UTF-8.
void reply_text_result(shell::Call& c, commands::CmdResult<std::string>&& r) {
  if (!r.ok()) return reply_error(c, valid_text(std::move(r).error()));
  // The value goes out as it is, with no quoting, so the platform functions must return finished
  // JSON text. A plain string would need reply_string instead.
  c.respond(shell::Reply::success_text(std::move(r).value()));
}

void t_pa_test_connection(shell::Call& c, const Args& a) {
  // The secret is a required text in this command, not an optional one, so pa_caller is told to
  // skip it and the next line sets it from index 3. The refresh token stays empty.
  auto caller = pa_caller(a, 2, kNoArg, kNoArg, 4, 5);
  caller.client_secret = a.text(3);
  reply_text_result(c, pa::pa_test_connection(std::move(caller)));
}
void t_pa_oauth_refresh(shell::Call& c, const Args& a) {
  // Mirror of the connection test: here the refresh token is the required text at index 3, and the
  // client secret is left unset.
  auto caller = pa_caller(a, 2, kNoArg, kNoArg, 4, 5);
  caller.refresh_token = a.text(3);
  reply_text_result(c, pa::pa_oauth_refresh(std::move(caller)));
}
// The listener blocks for up to five minutes: the blocking pool holds it.
void t_pa_oauth_connect(shell::Call& c, const Args& a) {
  // Everything the job needs is read into the closure before it is queued, because the Args end
  // with run_row. The lambda is mutable so that caller can be moved out when the job runs.
  AsyncRuntime::get().spawn_blocking([respond = c.respond, caller = pa_caller(a, 2, kNoArg, kNoArg, 3, 6),
                                      siren = a.opt_text(4), email = a.opt_text(5)]() mutable {
    // Starts as an empty success only so that r can be assigned from either branch. A return or an
    // exception overwrites it, and both then leave through the same reply code below.
    commands::CmdResult<std::string> r = std::string();
    try {
      r = pa::pa_oauth_connect(std::move(caller), siren, email);
    } catch (const std::exception& e) {
      r = commands::fail(std::string("Interruption du serveur local : ") + e.what());
    }
    if (!r.ok()) return respond(shell::Reply::failure(valid_text(std::move(r).error())));
    respond(shell::Reply::success_text(std::move(r).value()));
  });
}
// Frees a connect that is waiting on the blocking pool. It takes no arguments, since it names no
// particular attempt.
void t_pa_oauth_cancel(shell::Call& c, const Args&) { reply_text_result(c, pa::pa_oauth_cancel()); }
// Needs only the database and the profile, so it builds no Caller, and its list starts with db:
// profileId is index 1.
void w_pa_disconnect(shell::Call& c, const Args& a) { reply_text_result(c, pa::pa_disconnect(a.db(), a.text(1))); }
void t_pa_status(shell::Call& c, const Args& a) { reply_text_result(c, pa::pa_status(pa_caller(a, 2, 3, 4, 5, 6))); }
void t_pa_company_me(shell::Call& c, const Args& a) {
  reply_text_result(c, pa::pa_company_me(pa_caller(a, 2, 3, 4, 5, 6)));
}
void t_pa_incoming_invoices(shell::Call& c, const Args& a) {
  reply_text_result(c, pa::pa_incoming_invoices(pa_caller(a, 2, 3, 4, 5, 6)));
}
// The command's own arguments sit between clientId and the credentials: siren at 3 and email at 4
// push the credentials to 5, 6, 7 and the profile to 8. The commands below follow the same
// pattern.
void t_pa_enroll_company(shell::Call& c, const Args& a) {
  reply_text_result(c, pa::pa_enroll_company(pa_caller(a, 2, 5, 6, 7, 8), a.text(3), a.opt_text(4)));
}
void t_pa_create_directory_entry(shell::Call& c, const Args& a) {
  reply_text_result(c, pa::pa_create_directory_entry(pa_caller(a, 2, 6, 7, 8, 9), a.text(3), a.opt_text(4),
                                                     a.opt_text(5)));
}
void t_pa_check_siren(shell::Call& c, const Args& a) {
  reply_text_result(c, pa::pa_check_siren(pa_caller(a, 2, 4, 5, 6, 7), a.text(3)));
}
void t_pa_send_invoice(shell::Call& c, const Args& a) {
  reply_text_result(c, pa::pa_send_invoice(pa_caller(a, 2, 5, 6, 7, 8), a.text(3), a.opt_text(4)));
}
// The exception to that pattern: the two optional ids come after the credentials, at 6 and 7, so
// the profile is at 8 while the credentials keep 3, 4, 5.
void t_pa_invoice_events(shell::Call& c, const Args& a) {
  reply_text_result(c, pa::pa_invoice_events(pa_caller(a, 2, 3, 4, 5, 8), a.opt_id(6), a.opt_id(7)));
}
// The amounts are read as a typed vector of records, through the reader named in
// p_pa_mark_invoice_paid, whereas pa_ereporting_send passes its lines on as raw JSON values.
void t_pa_mark_invoice_paid(shell::Call& c, const Args& a) {
  reply_text_result(c, pa::pa_mark_invoice_paid(pa_caller(a, 2, 6, 7, 8, 9), a.id(3), a.text(4),
                                                a.record<std::vector<records::PaMontantTaux>>(5)));
}
void t_pa_set_vat_regime(shell::Call& c, const Args& a) {
  reply_text_result(c, pa::pa_set_vat_regime(pa_caller(a, 2, 5, 6, 7, 8), a.text(3), a.boolean(4)));
}
void t_pa_ereporting_list(shell::Call& c, const Args& a) {
  reply_text_result(c, pa::pa_ereporting_list(pa_caller(a, 2, 4, 5, 6, 7), a.text(3)));
}
void t_pa_ereporting_preview(shell::Call& c, const Args& a) {
  reply_text_result(c, pa::pa_ereporting_preview(pa_caller(a, 2, 5, 6, 7, 8), a.text(3), a.text(4)));
}
void t_pa_ereporting_send(shell::Call& c, const Args& a) {
  reply_text_result(c, pa::pa_ereporting_send(pa_caller(a, 2, 5, 6, 7, 8), a.text(3), a.values(4)));
}

// ---- AI proxy and web pages -------------------------------------------------------

// Each exchange may last minutes: the blocking pool holds it.
template <class F>
void on_pool(shell::Call& c, F work) {
  // Arguments are already read: a turn's attachments need not stay twice.
  std::string().swap(c.args_text);
  // work was built by the caller before on_pool was entered, so emptying args_text above cannot
  // affect it. It must own what it uses, apart from the database pointer, which has to outlive the
  // job.
  AsyncRuntime::get().spawn_blocking([respond = c.respond, work = std::move(work)]() mutable {
    // Keeps the rule of one answer per call for pool jobs, which run outside run_row's catch. The
    // work returns its reply instead of sending it, so an exception in it means nothing has been
    // sent yet.
    try {
      respond(work());
    } catch (const std::exception& e) {
      respond(shell::Reply::failure("Une erreur inattendue est survenue (" + std::string(e.what()) + "). Réessayez."));
    }
  });
}
// Turns a JSON result into a reply without sending it, as on_pool expects. Errors go through
// valid_text because their wording may come from outside the program.
shell::Reply value_reply(commands::CmdResult<json::Value>&& r) {
  if (!r.ok()) return shell::Reply::failure(valid_text(std::move(r).error()));
  return shell::Reply::success_text(json::to_text(r.value()));
}
void t_ai_credits_chat(shell::Call& c, const Args& a) {
  // take_record hands the input over to the closure instead of leaving a second one in the Args,
  // which matters when it carries attachments.
  on_pool(c, [db = &a.db(), in = a.take_record<records::AiCreditsInput>(1)] {
    auto r = ai::ai_credits_chat(*db, in);
    if (!r.ok()) return shell::Reply::failure(valid_text(std::move(r).error()));
    return shell::Reply::success_text(json::to_text(r.value()));
  });
}
// The AI function is a template argument, not a captured value, so each instantiation is a plain
// function that fits Body and can stand in the constexpr table. In must be the type named in the
// command's rec<> entry.
template <class In, commands::CmdResult<json::Value> (*F)(db::DbState&, const In&)>
void t_ai_generate(shell::Call& c, const Args& a) {
  on_pool(c, [db = &a.db(), in = a.take_record<In>(1)] { return value_reply(F(*db, in)); });
}
// The model's answer is plain text, so it is quoted here, whereas the agentic and credits variants
// return structures that to_text serialises.
void t_ai_chat(shell::Call& c, const Args& a) {
  on_pool(c, [db = &a.db(), in = a.take_record<records::ChatInput>(1)] {
    auto r = ai::ai_chat(*db, in);
    if (!r.ok()) return shell::Reply::failure(valid_text(std::move(r).error()));
    std::string out;
    json::write_string(out, valid_text(r.value()));
    return shell::Reply::success_text(std::move(out));
  });
}
void t_ai_chat_agentic(shell::Call& c, const Args& a) {
  on_pool(c, [db = &a.db(), in = a.take_record<records::AgenticInput>(1)] {
    auto r = ai::ai_chat_agentic(*db, in);
    if (!r.ok()) return shell::Reply::failure(valid_text(std::move(r).error()));
    return shell::Reply::success_text(json::to_text(r.value()));
  });
}
// A key that does not work is a successful reply of false. A failure means that the test itself
// could not be carried out.
void t_api_key_test(shell::Call& c, const Args& a) {
  on_pool(c, [db = &a.db(), provider = a.text(1)] {
    auto r = ai::api_key_test(*db, provider);
    if (!r.ok()) return shell::Reply::failure(valid_text(std::move(r).error()));
    return shell::Reply::success_text(r.value() ? "true" : "false");
  });
}
void t_fetch_url(shell::Call& c, const Args& a) {
  on_pool(c, [url = a.text(0)] {
    auto r = ai::fetch_url(url);
    if (!r.ok()) return shell::Reply::failure(valid_text(std::move(r).error()));
    std::string out;
    json::write_string(out, r.value());
    return shell::Reply::success_text(std::move(out));
  });
}

// ---- the catalogue -------------------------------------------------------------

using K = Kind;
// Ties a key to the reader for R, so read_args can build the right record from a table that holds
// no types. The matching body must fetch it as the same R.
template <class R>
constexpr Param rec(std::string_view key) {
  return Param{key, K::record, &read_record_any<R>};
}
// Handles are listed like ordinary parameters and take up a position, which is why a command
// starting with kDb finds its first page argument at index 1, and one starting with kApp, kDb at
// index 2.
constexpr Param kDb{"db", K::db};
constexpr Param kApp{"app", K::app};
// Each list becomes a named constexpr array at namespace scope, so the spans stored in the table
// stay valid for the whole run. CREDENTIALS expands to three parameters in the order refresh
// token, secret, base URL, and that order is what the consecutive indexes given to pa_caller rely
// on.
#define P(name, ...) constexpr Param name[] = {__VA_ARGS__};
#define CREDENTIALS {"refreshToken", K::opt_text}, {"clientSecret", K::opt_text}, {"apiBaseUrl", K::opt_text}
#define PROFILE {"profileId", K::opt_text}

// The order within a list is a contract with the body, which reads by index. The keys are what the
// page sends, so renaming one changes the interface and reordering a list means renumbering the
// body.
P(p_app, kApp)
P(p_db, kDb)
P(p_path, {"path", K::text})
P(p_save_file, {"path", K::text}, {"bytes", K::bytes})
P(p_join_path, {"dir", K::text}, {"filename", K::text})
P(p_copy_into_documents, kApp, {"srcPath", K::text})
P(p_journal_read, {"lines", K::opt_count})
P(p_journal_write, {"level", K::text}, {"source", K::text}, {"message", K::text})
P(p_settings_get, kDb, {"key", K::text})
P(p_settings_set, kDb, {"key", K::text}, {"value", K::text})
P(p_api_key_set, kDb, {"provider", K::text}, {"value", K::text})
P(p_profile_upsert, kDb, rec<records::Profile>("profile"))
P(p_db_profile, kDb, {"profileId", K::text})
P(p_client_upsert, kDb, rec<records::Client>("client"))
P(p_quote_upsert, kDb, rec<records::Quote>("quote"))
P(p_invoice_upsert, kDb, rec<records::Invoice>("invoice"))
P(p_revenue_add, kDb, rec<records::RevenueEntry>("entry"))
P(p_declaration_mark_paid, kDb, {"id", K::text}, {"refNumber", K::opt_text})
P(p_pdf_export, kApp, rec<records::PdfExportInput>("input"))
P(p_send_email, kDb, rec<records::EmailInput>("input"))
P(p_pa_test_connection, kApp, kDb, {"clientId", K::text}, {"clientSecret", K::text}, {"apiBaseUrl", K::opt_text},
  PROFILE)
P(p_pa_oauth_connect, kApp, kDb, {"clientId", K::text}, {"apiBaseUrl", K::opt_text}, {"siren", K::opt_text},
  {"email", K::opt_text}, PROFILE)
P(p_pa_oauth_refresh, kApp, kDb, {"clientId", K::text}, {"refreshToken", K::text}, {"apiBaseUrl", K::opt_text},
  PROFILE)
P(p_pa_client, kApp, kDb, {"clientId", K::text}, CREDENTIALS, PROFILE)
P(p_pa_enroll_company, kApp, kDb, {"clientId", K::text}, {"siren", K::text}, {"email", K::opt_text}, CREDENTIALS,
  PROFILE)
P(p_pa_create_directory_entry, kApp, kDb, {"clientId", K::text}, {"siren", K::text}, {"directory", K::opt_text},
  {"effectiveDate", K::opt_text}, CREDENTIALS, PROFILE)
P(p_pa_check_siren, kApp, kDb, {"clientId", K::text}, {"siren", K::text}, CREDENTIALS, PROFILE)
P(p_pa_send_invoice, kApp, kDb, {"clientId", K::text}, {"xml", K::text}, {"externalId", K::opt_text}, CREDENTIALS,
  PROFILE)
P(p_pa_invoice_events, kApp, kDb, {"clientId", K::text}, CREDENTIALS, {"startingAfterId", K::opt_id},
  {"invoiceId", K::opt_id}, PROFILE)
P(p_pa_mark_invoice_paid, kApp, kDb, {"clientId", K::text}, {"invoiceId", K::id}, {"date", K::text},
  Param{"montants", K::montants, &read_record_any<std::vector<records::PaMontantTaux>>}, CREDENTIALS, PROFILE)
P(p_pa_set_vat_regime, kApp, kDb, {"clientId", K::text}, {"vatRegime", K::text}, {"hasVatOnDebits", K::boolean},
  CREDENTIALS, PROFILE)
P(p_pa_ereporting_list, kApp, kDb, {"clientId", K::text}, {"genre", K::text}, CREDENTIALS, PROFILE)
P(p_pa_ereporting_preview, kApp, kDb, {"clientId", K::text}, {"kind", K::text}, {"date", K::text}, CREDENTIALS,
  PROFILE)
P(p_pa_ereporting_send, kApp, kDb, {"clientId", K::text}, {"genre", K::text}, {"lignes", K::values}, CREDENTIALS,
  PROFILE)
P(p_pa_disconnect, kDb, {"profileId", K::text})
P(p_ai_credits_chat, kDb, rec<records::AiCreditsInput>("input"))
P(p_ai_chat, kDb, rec<records::ChatInput>("input"))
P(p_ai_chat_agentic, kDb, rec<records::AgenticInput>("input"))
P(p_ai_quote_from_voice, kDb, rec<records::VoiceInput>("input"))
P(p_ai_quote_from_file, kDb, rec<records::FileInput>("input"))
P(p_ai_proposal_from_brief, kDb, rec<records::ProposalInput>("input"))
P(p_ai_proposal_edit, kDb, rec<records::ProposalEditInput>("input"))
P(p_api_key_test, kDb, {"provider", K::text})
P(p_fetch_url, {"url", K::text})
P(p_sauvegarde_ecrire, kApp, {"dossier", K::opt_text}, {"contenu", K::text}, {"avantRestauration", K::opt_boolean})
P(p_sauvegarde_lire, {"chemin", K::text})
P(p_sauvegarde_lister, kApp, {"dossier", K::opt_text})
P(p_sauvegarde_comptes, kApp, {"dossier", K::opt_text})
P(p_stockage_ecrire, kApp, {"cle", K::text}, {"valeur", K::text})
P(p_stockage_effacer, kApp, {"cle", K::text})
P(p_stockage_modifier, kApp, {"cle", K::text}, {"debut", K::id}, {"fin", K::id}, {"texte", K::text},
  {"longueur", K::id})
P(p_stockage_empreinte, kApp, {"cle", K::text})
P(p_sauvegarde_appliquer, kApp, {"ecritures", K::values})
P(p_sauvegarde_secours, kApp, {"dossier", K::opt_text}, {"cle", K::text}, {"contenu", K::text})
#undef P
#undef CREDENTIALS
#undef PROFILE

struct Row {
  // Compared byte for byte with the call's command, so it is case-sensitive and has to be unique
  // in the table.
  std::string_view name;
  // Only async changes how invoke_handler runs the body. The field decides, not the body's prefix:
  // w_quote_list is registered as inline_sync.
  Mode mode;
  // A view, not a copy: it has to refer to an array with static storage, such as those built by P.
  std::span<const Param> params;
  Body body;  // nullptr until the command's body exists
};
// For commands that take nothing, neither handles nor page arguments.
constexpr std::span<const Param> kNone{};

// Sorted by name for the lookup.
constexpr auto make_table() {
  // The size must match the number of rows. Too many rows do not compile, but too few would leave
  // blank rows with an empty name and a null body, which sort to the front and are counted by
  // command_count.
  std::array<Row, 76> t{{
      {"open_path", Mode::sync, p_path, w_open_path},
      {"save_file", Mode::sync, p_save_file, w_save_file},
      {"read_file", Mode::sync, p_path, w_read_file},
      {"join_path", Mode::sync, p_join_path, w_join_path},
      {"delete_file", Mode::sync, p_path, w_delete_file},
      {"reveal_in_folder", Mode::sync, p_path, w_reveal_in_folder},
      {"app_documents_dir", Mode::sync, p_app, w_app_documents_dir},
      {"copy_into_documents", Mode::sync, p_copy_into_documents, w_copy_into_documents},
      {"close_splash", Mode::sync, p_app, w_close_splash},
      {"default_download_dir", Mode::inline_sync, p_app, i_default_download_dir},
      {"journal_read", Mode::sync, p_journal_read, w_journal_read},
      {"journal_path", Mode::sync, kNone, w_journal_path},
      {"journal_write", Mode::sync, p_journal_write, w_journal_write},
      {"journal_clear", Mode::sync, kNone, w_journal_clear},
      {"settings_get", Mode::sync, p_settings_get, w_settings_get},
      {"settings_set", Mode::sync, p_settings_set, w_settings_set},
      {"api_key_set", Mode::sync, p_api_key_set, w_api_key_set},
      {"api_key_list", Mode::sync, p_db, w_api_key_list},
      {"profile_get", Mode::sync, p_db, w_profile_get},
      {"profile_upsert", Mode::sync, p_profile_upsert, w_profile_upsert},
      {"client_list", Mode::sync, p_db_profile, w_client_list},
      {"client_upsert", Mode::sync, p_client_upsert, w_client_upsert},
      {"invoice_list", Mode::sync, p_db_profile, w_invoice_list},
      {"invoice_upsert", Mode::sync, p_invoice_upsert, w_invoice_upsert},
      {"quote_list", Mode::inline_sync, p_db_profile, w_quote_list},
      {"quote_upsert", Mode::inline_sync, p_quote_upsert, w_quote_upsert},
      {"quote_next_number", Mode::inline_sync, p_db_profile, w_quote_next_number},
      {"invoice_next_number", Mode::inline_sync, p_db_profile, w_invoice_next_number},
      {"revenue_add", Mode::sync, p_revenue_add, w_revenue_add},
      {"revenue_list", Mode::sync, p_db_profile, w_revenue_list},
      {"declaration_list", Mode::inline_sync, p_db_profile, w_declaration_list},
      {"declaration_mark_paid", Mode::inline_sync, p_declaration_mark_paid, w_declaration_mark_paid},
      {"send_email", Mode::async, p_send_email, t_send_email},
      {"pdf_export_via_chromium", Mode::async, p_pdf_export, t_pdf_export_via_chromium},
      {"pa_status", Mode::async, p_pa_client, t_pa_status},
      {"pa_company_me", Mode::async, p_pa_client, t_pa_company_me},
      {"pa_check_siren", Mode::async, p_pa_check_siren, t_pa_check_siren},
      {"pa_send_invoice", Mode::async, p_pa_send_invoice, t_pa_send_invoice},
      {"pa_oauth_connect", Mode::async, p_pa_oauth_connect, t_pa_oauth_connect},
      {"pa_oauth_refresh", Mode::async, p_pa_oauth_refresh, t_pa_oauth_refresh},
      {"pa_test_connection", Mode::async, p_pa_test_connection, t_pa_test_connection},
      {"pa_enroll_company", Mode::async, p_pa_enroll_company, t_pa_enroll_company},
      {"pa_create_directory_entry", Mode::async, p_pa_create_directory_entry, t_pa_create_directory_entry},
      {"pa_set_vat_regime", Mode::async, p_pa_set_vat_regime, t_pa_set_vat_regime},
      {"pa_incoming_invoices", Mode::async, p_pa_client, t_pa_incoming_invoices},
      {"pa_invoice_events", Mode::async, p_pa_invoice_events, t_pa_invoice_events},
      {"pa_mark_invoice_paid", Mode::async, p_pa_mark_invoice_paid, t_pa_mark_invoice_paid},
      {"pa_ereporting_list", Mode::async, p_pa_ereporting_list, t_pa_ereporting_list},
      {"pa_ereporting_preview", Mode::async, p_pa_ereporting_preview, t_pa_ereporting_preview},
      {"pa_ereporting_send", Mode::async, p_pa_ereporting_send, t_pa_ereporting_send},
      {"pa_disconnect", Mode::sync, p_pa_disconnect, w_pa_disconnect},
      {"pa_oauth_cancel", Mode::async, kNone, t_pa_oauth_cancel},
      {"ai_chat", Mode::async, p_ai_chat, t_ai_chat},
      {"ai_chat_agentic", Mode::async, p_ai_chat_agentic, t_ai_chat_agentic},
      {"ai_credits_chat", Mode::async, p_ai_credits_chat, t_ai_credits_chat},
      {"ai_proposal_edit", Mode::async, p_ai_proposal_edit,
       t_ai_generate<records::ProposalEditInput, ai::ai_proposal_edit>},
      {"ai_proposal_from_brief", Mode::async, p_ai_proposal_from_brief,
       t_ai_generate<records::ProposalInput, ai::ai_proposal_from_brief>},
      {"ai_quote_from_file", Mode::async, p_ai_quote_from_file,
       t_ai_generate<records::FileInput, ai::ai_quote_from_file>},
      {"ai_quote_from_voice", Mode::async, p_ai_quote_from_voice,
       t_ai_generate<records::VoiceInput, ai::ai_quote_from_voice>},
      {"api_key_test", Mode::async, p_api_key_test, t_api_key_test},
      {"fetch_url", Mode::async, p_fetch_url, t_fetch_url},
      {"stockage_ecrire", Mode::sync, p_stockage_ecrire, w_stockage_ecrire},
      {"stockage_effacer", Mode::sync, p_stockage_effacer, w_stockage_effacer},
      {"stockage_modifier", Mode::sync, p_stockage_modifier, w_stockage_modifier},
      {"stockage_empreinte", Mode::sync, p_stockage_empreinte, w_stockage_empreinte},
      {"sauvegarde_lire", Mode::sync, p_sauvegarde_lire, w_sauvegarde_lire},
      {"sauvegarde_ecrire", Mode::sync, p_sauvegarde_ecrire, w_sauvegarde_ecrire},
      {"sauvegarde_lister", Mode::sync, p_sauvegarde_lister, w_sauvegarde_lister},
      {"sauvegarde_comptes", Mode::sync, p_sauvegarde_comptes, w_sauvegarde_comptes},
      {"sauvegarde_secours", Mode::sync, p_sauvegarde_secours, w_sauvegarde_secours},
      {"sauvegarde_appliquer", Mode::sync, p_sauvegarde_appliquer, w_sauvegarde_appliquer},
      {"sauvegarde_dossier_defaut", Mode::inline_sync, p_app, i_sauvegarde_dossier_defaut},
      {"account_login", Mode::async, p_db, t_account_login},
      {"account_status", Mode::async, p_db, t_account_status},
      {"account_logout", Mode::async, p_db, t_account_logout},
      {"account_cancel_login", Mode::async, kNone, t_account_cancel_login},
  }};
  // Rows may be written in any order above, since the sort runs at compile time. find_row searches
  // with the same comparison, and changing one without the other would make it miss existing
  // commands.
  std::sort(t.begin(), t.end(), [](const Row& a, const Row& b) { return a.name < b.name; });
  return t;
}

constexpr auto kTable = make_table();

// lower_bound gives the first name not below the one asked for, which may be a different command,
// hence the equality test: "pa_sta" lands on pa_status and is refused. The pointer returned refers
// to the static table, so it can be kept by a task.
const Row* find_row(std::string_view name) {
  auto it = std::lower_bound(kTable.begin(), kTable.end(), name,
                             [](const Row& r, std::string_view n) { return r.name < n; });
  return (it != kTable.end() && it->name == name) ? &*it : nullptr;
}

// Public view of the table without bodies or parameters. Entry i describes row i, and find_command
// depends on that.
std::array<CommandInfo, kTable.size()> make_infos() {
  std::array<CommandInfo, kTable.size()> out{};
  for (size_t i = 0; i < kTable.size(); ++i) out[i] = {kTable[i].name, kTable[i].mode, kTable[i].body != nullptr};
  return out;
}
// Built from the finished table, but not constexpr, so code that runs during another file's static
// initialisation should not rely on it being filled.
const auto kInfos = make_infos();

// Single entry to the bodies for all modes. A refusal from read_args is answered straight away and
// the body is not run, so bodies can count on arguments that match their list. The Args live only
// as long as this function, so a body that defers work must take what it needs with it.
void run_row(const Row& row, shell::Call& call) {
  Args args;
  if (auto refusal = read_args(call, row.params, args)) return reply_error(call, std::move(*refusal));
  try {
    row.body(call, args);
  } catch (const std::exception& e) {
    // Every call gets its one answer, even when a body breaks down; the shell
    // ignores a second one.
    journal::journal_log("ERREUR", "interface", std::string("commande ") + call.command + " : " + e.what());
    // The exception's text goes to the page as well as to the journal. The catch covers only what
    // the body does before returning; jobs handed to the pool carry their own.
    reply_error(call, "Une erreur inattendue est survenue (" + std::string(e.what()) + "). Réessayez.");
  }
}

}  // namespace

// The switch has no default, so a compiler can warn when a new mode is not handled. The final
// return is reached only by a value outside the enumerators.
std::string_view mode_name(Mode m) {
  switch (m) {
    case Mode::sync: return "sync";
    case Mode::inline_sync: return "inline_sync";
    case Mode::async: return "async";
  }
  return "?";
}

// An unknown name and a command without parameters both give an empty span; find_command tells
// them apart.
std::span<const Param> command_params(std::string_view name) {
  const Row* r = find_row(name);
  return r ? r->params : std::span<const Param>{};
}

// False means that there is no such command or no body for it, and that the call is untouched and
// unanswered, so the caller must reply. True means that the call has been taken over, though its
// answer may come later.
bool invoke_handler(shell::Call& call) {
  const Row* row = find_row(call.command);
  if (!row || !row->body) return false;
  // The row is looked up before the call is moved, since the lookup reads call.command. The task
  // holds a pointer to the static row and owns the call, which is moved from once this branch has
  // run, so the caller must not use it after true.
  if (row->mode == Mode::async) {
    // The task owns the call, reads its own arguments and answers when its
    // work ends.
    AsyncRuntime::get().spawn([row, c = std::move(call)]() mutable { run_row(*row, c); });
    return true;
  }
  run_row(*row, call);
  return true;
}

void handle_call(shell::Call call) {
  // The call is still whole on a false return, because invoke_handler moves it only on the path
  // that returns true. Reading its command and responding here depend on that.
  if (!invoke_handler(call)) {
    std::string name = call.command;
    call.respond(shell::Reply::failure("Command " + name + " not found"));
  }
}

const CommandInfo* find_command(std::string_view name) {
  const Row* r = find_row(name);
  // The distance from the start of the table is the row's index, and kInfos uses the same order. A
  // row at index 5 is described by kInfos[5].
  return r ? &kInfos[static_cast<size_t>(r - kTable.data())] : nullptr;
}
std::size_t command_count() { return kTable.size(); }
// i must be below command_count(), as the access is not range-checked. Going from 0 upwards lists
// the commands in name order.
const CommandInfo& command_at(std::size_t i) { return kInfos[i]; }

}  // namespace calvorin::lib
