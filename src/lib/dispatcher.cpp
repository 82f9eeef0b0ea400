#include "lib/dispatcher.h"

#include <algorithm>
#include <array>

#include "account/account.h"
#include "commands/files.h"
#include "commands/secrets.h"
#include "db/db.h"
#include "journal/journal.h"
#include "json/json.h"
#include "lib/args.h"
#include "lib/runtime.h"

namespace calvorin::lib {

namespace {

using Body = void (*)(shell::Call&);

// ---- replies -----------------------------------------------------------------

void reply_null(shell::Call& c) { c.respond(shell::Reply::success_text("null")); }

void reply_string(shell::Call& c, const std::string& s) {
  std::string out;
  json::write_string(out, s);
  c.respond(shell::Reply::success_text(std::move(out)));
}

void reply_error(shell::Call& c, std::string sentence) { c.respond(shell::Reply::failure(std::move(sentence))); }

// Sends the reading failure, if any; true when the body may run.
bool read_ok(shell::Call& c, const ArgReader& a) {
  if (!a.failed()) return true;
  reply_error(c, a.error());
  return false;
}

template <class T, class F>
void reply_result(shell::Call& c, commands::CmdResult<T>&& r, F&& write) {
  if (!r.ok()) return reply_error(c, std::move(r).error());
  write(r.value());
}

// ---- bodies of the wrappers ---------------------------------------------------

void w_open_path(shell::Call& c) {
  ArgReader a(c);
  auto path = a.text("path");
  if (!read_ok(c, a)) return;
  reply_result(c, commands::open_path(path), [&](auto&) { reply_null(c); });
}

void w_reveal_in_folder(shell::Call& c) {
  ArgReader a(c);
  auto path = a.text("path");
  if (!read_ok(c, a)) return;
  reply_result(c, commands::reveal_in_folder(path), [&](auto&) { reply_null(c); });
}

void w_save_file(shell::Call& c) {
  ArgReader a(c);
  auto path = a.text("path");
  auto bytes = a.bytes("bytes");
  if (!read_ok(c, a)) return;
  reply_result(c, commands::save_file(path, bytes), [&](const std::string& p) { reply_string(c, p); });
}

void w_read_file(shell::Call& c) {
  ArgReader a(c);
  auto path = a.text("path");
  if (!read_ok(c, a)) return;
  reply_result(c, commands::read_file(path), [&](const std::vector<std::uint8_t>& bytes) {
    std::string out;
    out.reserve(bytes.size() * 4 + 2);
    out += '[';
    for (size_t i = 0; i < bytes.size(); ++i) {
      if (i) out += ',';
      json::write_u64(out, bytes[i]);
    }
    out += ']';
    c.respond(shell::Reply::success_text(std::move(out)));
  });
}

void w_join_path(shell::Call& c) {
  ArgReader a(c);
  auto dir = a.text("dir");
  auto filename = a.text("filename");
  if (!read_ok(c, a)) return;
  reply_result(c, commands::join_path(dir, filename), [&](const std::string& p) { reply_string(c, p); });
}

void w_delete_file(shell::Call& c) {
  ArgReader a(c);
  auto path = a.text("path");
  if (!read_ok(c, a)) return;
  reply_result(c, commands::delete_file(path), [&](auto&) { reply_null(c); });
}

void w_app_documents_dir(shell::Call& c) {
  reply_result(c, commands::app_documents_dir(), [&](const std::string& p) { reply_string(c, p); });
}

void w_copy_into_documents(shell::Call& c) {
  ArgReader a(c);
  auto src = a.text("srcPath");
  if (!read_ok(c, a)) return;
  reply_result(c, commands::copy_into_documents(src), [&](const commands::StoredFile& f) {
    std::string out = "{\"path\":";
    json::write_string(out, f.path);
    out += ",\"name\":";
    json::write_string(out, f.name);
    out += ",\"size\":";
    json::write_u64(out, f.size);
    out += '}';
    c.respond(shell::Reply::success_text(std::move(out)));
  });
}

void w_close_splash(shell::Call& c) {
  if (c.app) (void)commands::close_splash(*c.app);
  reply_null(c);
}

void i_default_download_dir(shell::Call& c) {
  reply_result(c, commands::default_download_dir(), [&](const std::string& p) { reply_string(c, p); });
}

void w_journal_read(shell::Call& c) {
  ArgReader a(c);
  auto lines = a.opt_count("lines");
  if (!read_ok(c, a)) return;
  reply_string(c, journal::journal_read_cmd(lines));
}

void w_journal_path(shell::Call& c) {
  auto r = journal::journal_path_cmd();
  if (auto* f = std::get_if<journal::Failure>(&r)) return reply_error(c, f->message);
  reply_string(c, std::get<std::string>(r));
}

void w_journal_write(shell::Call& c) {
  ArgReader a(c);
  auto level = a.text("level");
  auto source = a.text("source");
  auto message = a.text("message");
  if (!read_ok(c, a)) return;
  journal::journal_write_cmd(level, source, message);
  reply_null(c);
}

void w_journal_clear(shell::Call& c) {
  if (auto f = journal::journal_clear_cmd()) return reply_error(c, f->message);
  reply_null(c);
}

void w_settings_get(shell::Call& c) {
  ArgReader a(c);
  auto db = a.db();
  auto key = a.text("key");
  if (!read_ok(c, a)) return;
  auto r = db::settings_get(*db, key);
  if (!r.ok()) return reply_error(c, std::move(r).error());
  if (!r.value()) return reply_null(c);
  reply_string(c, *r.value());
}

void w_settings_set(shell::Call& c) {
  ArgReader a(c);
  auto db = a.db();
  auto key = a.text("key");
  auto value = a.text("value");
  if (!read_ok(c, a)) return;
  auto r = db::settings_set(*db, key, value);
  if (!r.ok()) return reply_error(c, std::move(r).error());
  reply_null(c);
}

void w_api_key_set(shell::Call& c) {
  ArgReader a(c);
  auto db = a.db();
  auto provider = a.text("provider");
  auto value = a.text("value");
  if (!read_ok(c, a)) return;
  reply_result(c, commands::api_key_set(*db, provider, value), [&](const commands::ApiKeyInfo& info) {
    c.respond(shell::Reply::success_text(commands::write_api_key_info(info)));
  });
}

void w_api_key_list(shell::Call& c) {
  ArgReader a(c);
  auto db = a.db();
  if (!read_ok(c, a)) return;
  reply_result(c, commands::api_key_list(*db), [&](const std::vector<std::string>& names) {
    std::string out = "[";
    for (size_t i = 0; i < names.size(); ++i) {
      if (i) out += ',';
      json::write_string(out, names[i]);
    }
    out += ']';
    c.respond(shell::Reply::success_text(std::move(out)));
  });
}

void t_account_cancel_login(shell::Call& c) {
  account::account_cancel_login();
  reply_null(c);
}

struct Row {
  std::string_view name;
  Mode mode;
  Body body;  // nullptr until the command's body exists
};

// Sorted by name for the lookup.
constexpr auto make_table() {
  std::array<Row, 68> t{{
      {"open_path", Mode::sync, w_open_path},
      {"save_file", Mode::sync, w_save_file},
      {"read_file", Mode::sync, w_read_file},
      {"join_path", Mode::sync, w_join_path},
      {"delete_file", Mode::sync, w_delete_file},
      {"reveal_in_folder", Mode::sync, w_reveal_in_folder},
      {"app_documents_dir", Mode::sync, w_app_documents_dir},
      {"copy_into_documents", Mode::sync, w_copy_into_documents},
      {"close_splash", Mode::sync, w_close_splash},
      {"default_download_dir", Mode::inline_sync, i_default_download_dir},
      {"journal_read", Mode::sync, w_journal_read},
      {"journal_path", Mode::sync, w_journal_path},
      {"journal_write", Mode::sync, w_journal_write},
      {"journal_clear", Mode::sync, w_journal_clear},
      {"settings_get", Mode::sync, w_settings_get},
      {"settings_set", Mode::sync, w_settings_set},
      {"api_key_set", Mode::sync, w_api_key_set},
      {"api_key_list", Mode::sync, w_api_key_list},
      {"profile_get", Mode::sync, nullptr},
      {"profile_upsert", Mode::sync, nullptr},
      {"client_list", Mode::sync, nullptr},
      {"client_upsert", Mode::sync, nullptr},
      {"invoice_list", Mode::sync, nullptr},
      {"invoice_upsert", Mode::sync, nullptr},
      {"quote_list", Mode::inline_sync, nullptr},
      {"quote_upsert", Mode::inline_sync, nullptr},
      {"quote_next_number", Mode::inline_sync, nullptr},
      {"invoice_next_number", Mode::inline_sync, nullptr},
      {"revenue_add", Mode::sync, nullptr},
      {"revenue_list", Mode::sync, nullptr},
      {"declaration_list", Mode::inline_sync, nullptr},
      {"declaration_mark_paid", Mode::inline_sync, nullptr},
      {"send_email", Mode::async, nullptr},
      {"pdf_export_via_chromium", Mode::async, nullptr},
      {"pa_status", Mode::async, nullptr},
      {"pa_company_me", Mode::async, nullptr},
      {"pa_check_siren", Mode::async, nullptr},
      {"pa_send_invoice", Mode::async, nullptr},
      {"pa_oauth_connect", Mode::async, nullptr},
      {"pa_oauth_refresh", Mode::async, nullptr},
      {"pa_test_connection", Mode::async, nullptr},
      {"pa_enroll_company", Mode::async, nullptr},
      {"pa_create_directory_entry", Mode::async, nullptr},
      {"pa_set_vat_regime", Mode::async, nullptr},
      {"pa_incoming_invoices", Mode::async, nullptr},
      {"pa_invoice_events", Mode::async, nullptr},
      {"pa_mark_invoice_paid", Mode::async, nullptr},
      {"pa_ereporting_list", Mode::async, nullptr},
      {"pa_ereporting_preview", Mode::async, nullptr},
      {"pa_ereporting_send", Mode::async, nullptr},
      {"ai_chat", Mode::async, nullptr},
      {"ai_chat_agentic", Mode::async, nullptr},
      {"ai_credits_chat", Mode::async, nullptr},
      {"ai_proposal_edit", Mode::async, nullptr},
      {"ai_proposal_from_brief", Mode::async, nullptr},
      {"ai_quote_from_file", Mode::async, nullptr},
      {"ai_quote_from_voice", Mode::async, nullptr},
      {"api_key_test", Mode::async, nullptr},
      {"fetch_url", Mode::async, nullptr},
      {"sauvegarde_lire", Mode::sync, nullptr},
      {"sauvegarde_ecrire", Mode::sync, nullptr},
      {"sauvegarde_lister", Mode::sync, nullptr},
      {"sauvegarde_secours", Mode::sync, nullptr},
      {"sauvegarde_dossier_defaut", Mode::inline_sync, nullptr},
      {"account_login", Mode::async, nullptr},
      {"account_status", Mode::async, nullptr},
      {"account_logout", Mode::async, nullptr},
      {"account_cancel_login", Mode::async, t_account_cancel_login},
  }};
  std::sort(t.begin(), t.end(), [](const Row& a, const Row& b) { return a.name < b.name; });
  return t;
}

constexpr auto kTable = make_table();

const Row* find_row(std::string_view name) {
  auto it = std::lower_bound(kTable.begin(), kTable.end(), name,
                             [](const Row& r, std::string_view n) { return r.name < n; });
  return (it != kTable.end() && it->name == name) ? &*it : nullptr;
}

std::array<CommandInfo, kTable.size()> make_infos() {
  std::array<CommandInfo, kTable.size()> out{};
  for (size_t i = 0; i < kTable.size(); ++i) out[i] = {kTable[i].name, kTable[i].mode, kTable[i].body != nullptr};
  return out;
}
const auto kInfos = make_infos();

}  // namespace

bool invoke_handler(shell::Call& call) {
  const Row* row = find_row(call.command);
  if (!row || !row->body) return false;
  if (row->mode == Mode::async) {
    // The task owns the call and answers it when its work ends.
    AsyncRuntime::get().spawn([body = row->body, c = std::move(call)]() mutable { body(c); });
    return true;
  }
  row->body(call);
  return true;
}

void handle_call(shell::Call call) {
  if (!invoke_handler(call)) {
    std::string name = call.command;
    call.respond(shell::Reply::failure("Command " + name + " not found"));
  }
}

const CommandInfo* find_command(std::string_view name) {
  const Row* r = find_row(name);
  return r ? &kInfos[static_cast<size_t>(r - kTable.data())] : nullptr;
}
std::size_t command_count() { return kTable.size(); }
const CommandInfo& command_at(std::size_t i) { return kInfos[i]; }

}  // namespace calvorin::lib
