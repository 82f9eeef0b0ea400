// The platform commands: connection and status, enrolment and directory,
// invoices and their lifecycle, payment reports, VAT regime and e-reporting.
#include <algorithm>
#include <limits>

#include "commands/secrets.h"
#include "einvoicing/einvoicing.h"
#include "einvoicing/http.h"

namespace calvorin::einvoicing {

namespace {

using std::chrono::seconds;
using commands::fail;

const char* kJson = "application/json";

// Covers all of 2xx, 204 included, so a caller that treats an empty answer differently must test
// for 204 first.
bool ok_status(long s) { return s >= 200 && s <= 299; }

// The base address, refused before anything leaves when it would carry the
// secrets unencrypted.
CmdResult<std::string> usable_base(const Caller& c) {
  std::string base = pa_api_base(c.api_base_url);
  if (auto refus = refus_endpoint(base)) return fail(*refus);
  return base;
}

// Gives null both when v is not an object and when the name is absent, which lets lookups be
// chained without checks. A field present as JSON null still gives a pointer, so callers test the
// type too. The pointer leads into v and is valid only while v lives unchanged.
const Json* member(const Json& v, const char* name) {
  if (!v.is_object()) return nullptr;
  auto it = v.find(name);
  return it == v.end() ? nullptr : &*it;
}

// Accepts whole JSON numbers only: 12 passes, while 12.5, "12" and a missing field give nullopt.
std::optional<std::int64_t> int64_of(const Json* v) {
  if (!v) return std::nullopt;
  // The unsigned case comes first because is_number_integer is also true for unsigned values.
  // 9223372036854775808, one above the int64 maximum, is refused here instead of wrapping to a
  // negative id.
  if (v->is_number_unsigned()) {
    auto u = v->get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (v->is_number_integer()) return v->get<std::int64_t>();
  return std::nullopt;
}

// Compact output in which invalid UTF-8 bytes become the replacement character; the library's
// default handler would throw on them. Used where text from the platform or the caller is passed
// on.
std::string dump_plain(const Json& v) { return v.dump(-1, ' ', false, Json::error_handler_t::replace); }

OJson company_status(const PaCompany& company, const std::vector<PaDirectoryEntry>& entries,
                     const std::optional<std::string>& refresh) {
  OJson o = OJson::object();
  o["company"] = to_json(company);
  OJson list = OJson::array();
  bool can_receive = false;
  for (const auto& e : entries) {
    list.push_back(to_json(e));
    // One ordinary address in any of these three states is enough. A reply-to address never
    // counts, so a company whose only "active" entry is a reply-to one gets can_receive false.
    if (!e.is_replyto && (e.status == "ok" || e.status == "active" || e.status == "created")) can_receive = true;
  }
  o["entries"] = std::move(list);
  o["can_receive"] = can_receive;
  if (refresh) o["refresh_token"] = *refresh;
  else o["refresh_token"] = nullptr;
  return o;
}

// A random multipart boundary that cannot occur in a JSON text of ours.
std::string boundary() { return "calvorin-" + pa_random_token(); }

}  // namespace

// Tries the identifier and secret as typed, without loading what the profile has stored, so the
// result speaks for the new values alone.
CmdResult<std::string> pa_test_connection(Caller c) {
  std::string id = trim(c.client_id);
  std::string secret = c.client_secret ? trim(*c.client_secret) : std::string();
  if (id.empty() || secret.empty())
    return fail(std::string("Renseignez l'identifiant et la clé secrète de l'application."));
  auto base = usable_base(c);
  if (!base.ok()) return base;
  auto token = pa_client_credentials_token(base.value(), id, secret);
  if (!token.ok()) return fail(std::move(token).error());
  // The copy carries the trimmed secret and no refresh token, so the Caller given to the request
  // describes only the credentials under test.
  Caller typed = c;
  typed.refresh_token.reset();
  typed.client_secret = secret;
  auto x = pa_bearer_request(typed, base.value(), token.value(), "GET", base.value() + "/v1.beta/companies/me", {}, "",
                             seconds(20));
  if (!x.response) return fail(x.error);
  if (!ok_status(x.response->status))
    return fail("Connexion établie mais lecture du compte refusée (HTTP " + status_with_reason(x.response->status) +
                "). " + x.response->body);
  auto company = pa_parse_company(parse_or_null(x.response->body));
  // Reached only once a token was issued and the account was read, so a failed trial leaves the
  // stored connection as it was. Without a profile or a database nothing is saved.
  if (c.has_profile() && c.db) {
    // The typed secret now holds the profile's connection; a browser
    // authorisation made before no longer does.
    auto saved = commands::api_key_set(*c.db, secret_entry(*c.profile_id), secret);
    if (!saved.ok()) return fail(std::move(saved).error());
    (void)delete_refresh_entry(*c.db, *c.profile_id);
  }
  return dump(to_json(company));
}

CmdResult<std::string> pa_status(Caller c) {
  load_profile_secrets(c);
  auto base = usable_base(c);
  if (!base.ok()) return base;
  std::string access;
  std::optional<std::string> returned;
  // A refresh token wins over a client secret when both are present. The token is obtained here,
  // not through pa_access_token, because the renewed refresh token is needed for the answer.
  if (!blank(c.refresh_token)) {
    auto r = pa_refresh_access_token(c, base.value(), trim(*c.refresh_token), seconds(20));
    if (!r.ok()) return fail(std::move(r).error());
    access = r.value().access_token;
    returned = r.value().refresh_token;
  } else if (!blank(c.client_secret)) {
    auto r = pa_client_credentials_token(base.value(), trim(c.client_id), trim(*c.client_secret));
    if (!r.ok()) return r;
    access = r.value();
  } else {
    return pa_access_token(c, base.value(), seconds(20));  // its sentence: no authorisation
  }
  auto company = pa_fetch_company(c, base.value(), access, seconds(20));
  if (!company.ok()) return fail(std::move(company).error());
  auto x = pa_bearer_request(c, base.value(), access, "GET", base.value() + "/v1.beta/directory_entries", {}, "",
                             seconds(20));
  if (!x.response) return fail(x.error);
  if (!ok_status(x.response->status))
    return fail("Lecture de l'annuaire refusée (HTTP " + status_with_reason(x.response->status) + ").");
  auto entries = pa_parse_directory_entries(parse_or_null(x.response->body));
  // With a profile the renewed refresh token is withheld and the field is null; only a caller
  // without one receives it and must keep it for the next call.
  if (c.has_profile()) returned.reset();
  return dump(company_status(company.value(), entries, returned));
}

CmdResult<std::string> pa_oauth_refresh(Caller c) {
  if (c.has_profile()) {
    load_profile_secrets(c);
    // A profile with no stored token goes on with an empty one, so the refusal comes from
    // pa_refresh_access_token and not from here.
    if (!c.refresh_token) c.refresh_token = std::string();
  }
  auto base = usable_base(c);
  if (!base.ok()) return base;
  std::string refresh = c.refresh_token ? trim(*c.refresh_token) : std::string();
  auto r = pa_refresh_access_token(c, base.value(), refresh, seconds(20));
  if (!r.ok()) return fail(std::move(r).error());
  auto company = pa_fetch_company(base.value(), r.value().access_token, seconds(20));
  if (!company.ok()) return fail(std::move(company).error());
  OJson o = OJson::object();
  // For a profile both tokens are reported as null, so they never reach the caller's side. Without
  // a profile the access token is returned, along with the new refresh token if the platform gave
  // one.
  bool secret = c.has_profile();
  if (secret) o["access_token"] = nullptr;
  else o["access_token"] = r.value().access_token;
  if (!secret && r.value().refresh_token) o["refresh_token"] = *r.value().refresh_token;
  else o["refresh_token"] = nullptr;
  o["expires_in"] = nullptr;
  o["company"] = to_json(company.value());
  return dump(o);
}

// Removes the browser authorisation first, then the client secret. If the first removal fails the
// second is not tried, and the error is returned with the secret still stored. Success is the JSON
// text null.
CmdResult<std::string> pa_disconnect(db::DbState& db, const std::string& profile_id) {
  if (auto e = delete_refresh_entry(db, profile_id)) return fail(std::move(*e));
  if (auto r = commands::api_key_delete(db, secret_entry(profile_id)); !r.ok()) return fail(std::move(r).error());
  return std::string("null");
}

// The plainest form of the sequence the other commands follow: fill the local Caller with the
// profile's secrets, check the base address, get a token, send the request. The address check must
// stay ahead of the token step, since that step already sends secrets.
CmdResult<std::string> pa_company_me(Caller c) {
  load_profile_secrets(c);
  auto base = usable_base(c);
  if (!base.ok()) return base;
  auto token = pa_access_token(c, base.value(), seconds(20));
  if (!token.ok()) return token;
  auto company = pa_fetch_company(c, base.value(), token.value(), seconds(20));
  if (!company.ok()) return fail(std::move(company).error());
  return dump(to_json(company.value()));
}

CmdResult<std::string> pa_set_vat_regime(Caller c, const std::string& regime, bool on_debits) {
  load_profile_secrets(c);
  std::string r = trim(regime);
  // Checked before any token is asked for, so an unknown regime costs no request. The comparison
  // is exact: "Monthly" is refused.
  if (r != "monthly" && r != "quarterly" && r != "simplified" && r != "vat_exemption")
    return fail("Régime de TVA inconnu de la plateforme : « " + r + " ».");
  auto base = usable_base(c);
  if (!base.ok()) return base;
  auto token = pa_access_token(c, base.value(), seconds(20));
  if (!token.ok()) return token;
  OJson body = {{"vat_regime", r}, {"has_vat_on_debits", on_debits}};
  auto x = pa_bearer_request(c, base.value(), token.value(), "PATCH", base.value() + "/v1.beta/companies",
                             {{"Content-Type", kJson}}, dump(body), seconds(20));
  if (!x.response) return fail(unreachable(x));
  if (!ok_status(x.response->status))
    return fail(pa_platform_error("Déclaration du régime de TVA refusée", x.response->status, x.response->body));
  return dump_plain(parse_or_null(x.response->body));
}

CmdResult<std::string> pa_enroll_company(Caller c, const std::string& siren, const std::optional<std::string>& email) {
  load_profile_secrets(c);
  auto base = usable_base(c);
  if (!base.ok()) return base;
  // The SIREN is checked before a token is requested; from here on the returned digits are used,
  // not the raw input.
  auto digits = pa_check_siren_format(siren);
  if (!digits.ok()) return digits;
  auto token = pa_access_token(c, base.value(), seconds(30));
  if (!token.ok()) return token;
  OJson part = OJson::object();
  part["number"] = digits.value();
  part["number_scheme"] = pa_is_sandbox(base.value()) ? "sandbox" : "fr_siren";
  // A blank email is left out of the object, not sent as an empty string.
  if (!blank(email)) part["email"] = trim(*email);
  std::string b = boundary();
  // A multipart body with a single part named enroll. Each delimiter line is "--" plus the
  // boundary, the last one has "--" after it as well, and the blank line between the part's
  // headers and its JSON is required by the format. The same boundary must appear in the
  // Content-Type header below.
  std::string body = "--" + b + "\r\nContent-Disposition: form-data; name=\"enroll\"\r\nContent-Type: " + kJson +
                     "\r\n\r\n" + dump(part) + "\r\n--" + b + "--\r\n";
  auto x = pa_bearer_request(c, base.value(), token.value(), "POST", base.value() + "/v1.beta/companies",
                             {{"Content-Type", "multipart/form-data; boundary=" + b}}, body, seconds(30));
  if (!x.response) return fail(x.error);
  if (!ok_status(x.response->status))
    return fail(pa_platform_error("Inscription de l'entreprise refusée", x.response->status, x.response->body));
  return dump(to_json(pa_parse_company(parse_or_null(x.response->body))));
}

CmdResult<std::string> pa_create_directory_entry(Caller c, const std::string& siren,
                                                 const std::optional<std::string>& directory,
                                                 const std::optional<std::string>& effective_date) {
  load_profile_secrets(c);
  auto base = usable_base(c);
  if (!base.ok()) return base;
  auto digits = pa_check_siren_format(siren);
  if (!digits.ok()) return digits;
  // An explicit directory always wins. Otherwise the sandbox defaults to peppol and any other base
  // address to ppf.
  std::string dir = !blank(directory) ? trim(*directory) : (pa_is_sandbox(base.value()) ? "peppol" : "ppf");
  OJson body = OJson::object();
  body["directory"] = dir;
  // The digits 123456789 give the identifier 0225:123456789.
  body["identifier"] = "0225:" + digits.value();
  // The date goes out only for ppf; with another directory a given date is left out of the body.
  if (dir == "ppf" && !blank(effective_date)) body["effective_date"] = trim(*effective_date);
  auto token = pa_access_token(c, base.value(), seconds(30));
  if (!token.ok()) return token;
  auto x = pa_bearer_request(c, base.value(), token.value(), "POST", base.value() + "/v1.beta/directory_entries",
                             {{"Content-Type", kJson}}, dump(body), seconds(30));
  if (!x.response) return fail(x.error);
  if (!ok_status(x.response->status))
    return fail(pa_platform_error("Inscription à l'annuaire refusée", x.response->status, x.response->body));
  return dump(to_json(pa_parse_directory_entry(parse_or_null(x.response->body))));
}

CmdResult<std::string> pa_check_siren(Caller c, const std::string& siren) {
  load_profile_secrets(c);
  auto base = usable_base(c);
  if (!base.ok()) return base;
  auto digits = pa_check_siren_format(siren);
  if (!digits.ok()) return digits;
  auto token = pa_access_token(c, base.value(), seconds(20));
  if (!token.ok()) return token;
  auto x = pa_bearer_request(c, base.value(), token.value(), "GET",
                             base.value() + "/v1.beta/french_directory/entries" + query({{"number", digits.value()}}),
                             {}, "", seconds(20));
  if (!x.response) return fail(x.error);
  if (!ok_status(x.response->status))
    return fail(pa_platform_error("Consultation de l'annuaire refusée", x.response->status, x.response->body));
  Json v = parse_or_null(x.response->body);
  const Json* rows = nullptr;
  // Takes either an object with a data array or a bare array. With neither, rows stays null and
  // the answer is "not reachable" with no addresses, not an error.
  if (auto* d = member(v, "data"); d && d->is_array()) rows = d;
  else if (v.is_array()) rows = &v;
  bool reachable = false;
  std::optional<std::string> name;
  std::vector<std::string> addresses;
  if (rows)
    for (const auto& e : *rows) {
      auto* id = member(e, "identifier");
      // A row without a usable identifier is skipped whole, so it adds neither an address nor a
      // company name.
      if (!id || !id->is_string() || id->get<std::string>().empty()) continue;
      std::string ident = id->get<std::string>();
      addresses.push_back(ident);
      // The size test keeps size() - 8 from wrapping on short identifiers.
      // "0225:123456789_replyto" has 22 characters, so the comparison starts at 14 and matches.
      // Such an address is still listed in adresses but cannot make the company reachable.
      bool replyto = ident.size() >= 8 && ident.compare(ident.size() - 8, 8, "_replyto") == 0;
      auto* active = member(e, "is_active");
      if (!replyto && active && active->is_boolean() && active->get<bool>()) reachable = true;
      // The first row that has a formal name supplies it; later names are ignored.
      if (!name)
        if (auto* co = member(e, "company"))
          if (auto* fn = member(*co, "formal_name"); fn && fn->is_string()) name = fn->get<std::string>();
    }
  OJson o = OJson::object();
  o["siren"] = digits.value();
  o["joignable"] = reachable;
  if (name) o["raison_sociale"] = *name;
  else o["raison_sociale"] = nullptr;
  o["adresses"] = addresses;
  return dump(o);
}

CmdResult<std::string> pa_send_invoice(Caller c, const std::string& xml, const std::optional<std::string>& external_id) {
  load_profile_secrets(c);
  auto base = usable_base(c);
  if (!base.ok()) return base;
  if (trim(xml).empty()) return fail(std::string("Le document à envoyer est vide."));
  auto token = pa_access_token(c, base.value(), seconds(60));
  if (!token.ok()) return token;
  std::string q;
  if (!blank(external_id)) {
    // The same shortened reference is used for the search and for the deposit. If only one of them
    // were cut to 36 characters, a longer reference would never be found again.
    std::string ref = first_chars(trim(*external_id), 36);
    // A deposit the platform stored but answered too late for: found among
    // the sent invoices, it is not deposited a second time.
    auto found = pa_bearer_request(c, base.value(), token.value(), "GET",
                                   base.value() + "/v1.beta/invoices" +
                                       query({{"direction", "out"}, {"order", "desc"}, {"limit", "100"}}),
                                   {}, "", seconds(60));
    // With no answer at all nothing is deposited, since an earlier deposit could not be ruled out.
    // An HTTP refusal of the search does not stop the deposit.
    if (!found.response) return fail(unreachable(found));
    if (ok_status(found.response->status)) {
      Json v = parse_or_null(found.response->body);
      const Json* rows = member(v, "data");
      if (!rows && v.is_array()) rows = &v;
      if (rows && rows->is_array())
        for (const auto& r : *rows) {
          auto* ext = member(r, "external_id");
          auto id = int64_of(member(r, "id"));
          auto* dir = member(r, "direction");
          // Only a row that names another direction is skipped; one without the field is still
          // compared.
          if (dir && dir->is_string() && dir->get<std::string>() != "out") continue;
          // The reference must match exactly and the row must carry a non-zero id, because that id
          // is returned as the tracking number in place of a new deposit.
          if (!ext || !ext->is_string() || ext->get<std::string>() != ref || !id || *id == 0) continue;
          OJson o = OJson::object();
          o["id"] = *id;
          if (auto* rule = member(r, "processing_rule"); rule && rule->is_string()) o["regle"] = rule->get<std::string>();
          else o["regle"] = nullptr;
          return dump(o);
        }
    }
    q = query({{"external_id", ref}});
  }
  auto x = pa_bearer_request(c, base.value(), token.value(), "POST", base.value() + "/v1.beta/invoices" + q,
                             {{"Content-Type", "application/xml"}}, xml, seconds(60));
  if (!x.response) return fail(unreachable(x));
  if (!ok_status(x.response->status))
    return fail(pa_platform_error("Envoi de la facture refusé", x.response->status, x.response->body));
  Json v = parse_or_null(x.response->body);
  auto id = int64_of(member(v, "id"));
  // The deposit was accepted at this point, so the message asks the user to check its state and
  // does not call it refused. An id of 0 counts as missing, as in the search above.
  if (!id || *id == 0)
    return fail(std::string(
        "La plateforme a accepté la facture sans renvoyer d'identifiant de suivi — vérifiez son état sur votre "
        "espace."));
  OJson o = OJson::object();
  o["id"] = *id;
  if (auto* r = member(v, "processing_rule"); r && r->is_string()) o["regle"] = r->get<std::string>();
  else o["regle"] = nullptr;
  return dump(o);
}

CmdResult<std::string> pa_incoming_invoices(Caller c) {
  load_profile_secrets(c);
  auto base = usable_base(c);
  if (!base.ok()) return base;
  auto token = pa_access_token(c, base.value(), seconds(30));
  if (!token.ok()) return token;
  // The expand[] name appears twice on purpose, once for each expansion, so these parameters must
  // stay a list of pairs; a map would keep only one.
  auto x = pa_bearer_request(c, base.value(), token.value(), "GET",
                             base.value() + "/v1.beta/invoices" +
                                 query({{"direction", "in"},
                                        {"order", "desc"},
                                        {"limit", "100"},
                                        {"expand[]", "en_invoice"},
                                        {"expand[]", "en_invoice.seller"}}),
                             {}, "", seconds(30));
  if (!x.response) return fail(unreachable(x));
  if (!ok_status(x.response->status))
    return fail(pa_platform_error("Lecture des factures reçues refusée", x.response->status, x.response->body));
  Json v = parse_or_null(x.response->body);
  const Json* rows = nullptr;
  if (auto* d = member(v, "data"); d && d->is_array()) rows = d;
  else if (v.is_array()) rows = &v;
  OJson out = OJson::array();
  // An answer in neither known shape gives an empty array.
  if (rows)
    for (const auto& r : *rows) out.push_back(to_json(pa_parse_received_invoice(r)));
  return dump(out);
}

CmdResult<std::string> pa_invoice_events(Caller c, std::optional<std::int64_t> starting_after,
                                         std::optional<std::int64_t> invoice_id) {
  load_profile_secrets(c);
  auto base = usable_base(c);
  if (!base.ok()) return base;
  auto token = pa_access_token(c, base.value(), seconds(30));
  if (!token.ok()) return token;
  std::vector<PaInvoiceEvent> events;
  // cursor is where the next page starts, largest the highest id seen in this call. They are kept
  // apart so that the end can tell "nothing new" from "new events read".
  std::optional<std::int64_t> cursor = starting_after, largest;
  // At most 50 pages of 1000, so 50,000 events in one call. A longer history is continued by
  // calling again with the returned dernier_id.
  for (int page = 0; page < 50; ++page) {
    std::vector<std::pair<std::string, std::string>> q{{"limit", "1000"}};
    if (invoice_id) q.emplace_back("invoice_id", std::to_string(*invoice_id));
    if (cursor) q.emplace_back("starting_after_id", std::to_string(*cursor));
    auto x = pa_bearer_request(c, base.value(), token.value(), "GET",
                               base.value() + "/v1.beta/invoice_events" + query(q), {}, "", seconds(30));
    if (!x.response) return fail(unreachable(x));
    // The refused token is dropped before the error is returned, so that a later call does not
    // reuse it.
    if (x.response->status == 401) pa_forget_cached_token(token.value());
    if (!ok_status(x.response->status))
      return fail(pa_platform_error("Lecture du suivi des factures refusée", x.response->status, x.response->body));
    Json v = parse_or_null(x.response->body);
    size_t added = 0;
    if (auto* d = member(v, "data"); d && d->is_array())
      for (const auto& e : *d)
        if (auto ev = pa_parse_invoice_event(e)) {
          // The maximum is tracked, not the last id, so the order within a page does not matter:
          // ids 12, 15, 14 put the cursor at 15.
          if (!largest || ev->id > *largest) largest = ev->id;
          events.push_back(std::move(*ev));
          ++added;
        }
    if (largest) cursor = largest;
    auto* more = member(v, "has_after");
    // Needs both the platform's flag and at least one event parsed from this page. A page with no
    // readable event would leave the cursor in place and ask for the same page again.
    if (!(more && more->is_boolean() && more->get<bool>() && added > 0)) break;
  }
  OJson o = OJson::object();
  OJson list = OJson::array();
  for (const auto& e : events) list.push_back(to_json(e));
  o["evenements"] = std::move(list);
  // With no new event the starting point is handed back unchanged: starting after 40 and finding
  // nothing returns 40, so the caller can store the value in either case.
  auto last = largest ? largest : starting_after;
  if (last) o["dernier_id"] = *last;
  else o["dernier_id"] = nullptr;
  return dump(o);
}

CmdResult<std::string> pa_mark_invoice_paid(Caller c, std::int64_t invoice_id, const std::string& date,
                                            const std::vector<records::PaMontantTaux>& montants) {
  load_profile_secrets(c);
  if (invoice_id < 1) return fail(std::string("Cette facture n'a pas d'identifiant de suivi sur la plateforme."));
  auto day = pa_check_date(date);
  if (!day.ok()) return day;
  if (montants.empty()) return fail(std::string("Aucun montant encaissé à transmettre."));
  // Every rate and amount is converted before any request. One that cannot be converted ends the
  // command with nothing sent.
  std::vector<RatedAmount> amounts;
  for (const auto& m : montants) {
    auto rate = pa_decimal_amount(m.taux);
    if (!rate.ok()) return rate;
    auto amount = pa_decimal_amount(m.montant);
    if (!amount.ok()) return amount;
    amounts.emplace_back(rate.value(), amount.value());
  }
  auto base = usable_base(c);
  if (!base.ok()) return base;
  auto token = pa_access_token(c, base.value(), seconds(30));
  if (!token.ok()) return token;
  // Builds the request for both attempts; only the shape of the reported entries differs.
  // Json::array makes details a list holding one object.
  auto body = [&](const Json& entries) {
    Json b = {{"invoice_id", invoice_id}, {"status_code", "fr:212"}, {"details", Json::array({{{"reported_data", entries}}})}};
    return dump_plain(b);
  };
  std::string url = base.value() + "/v1.beta/invoice_events";
  auto x = pa_bearer_request(c, base.value(), token.value(), "POST", url, {{"Content-Type", kJson}},
                             body(pa_paid_amounts_json(amounts, day.value())), seconds(30));
  if (!x.response) return fail(unreachable(x));
  // Only a 400 leads to a second POST, with the same amounts in the alternative layout. Any other
  // status stands, so an accepted first attempt is never followed by another. x is overwritten,
  // and the code below judges the last answer.
  if (x.response->status == 400) {
    x = pa_bearer_request(c, base.value(), token.value(), "POST", url, {{"Content-Type", kJson}},
                          body(pa_paid_amounts_json_alt(amounts, day.value())), seconds(30));
    if (!x.response) return fail(unreachable(x));
  }
  const auto& resp = *x.response;
  if (ok_status(resp.status)) {
    auto ev = pa_parse_invoice_event(parse_or_null(resp.body));
    if (!ev)
      return fail(std::string(
          "La plateforme a accepté le statut sans renvoyer l'événement créé — vérifiez-le sur votre espace."));
    return dump(to_json(*ev));
  }
  if (resp.status == 401) pa_forget_cached_token(token.value());
  return fail(pa_platform_error("Statut « encaissée » refusé", resp.status, resp.body));
}

CmdResult<std::string> pa_ereporting_list(Caller c, const std::string& genre) {
  load_profile_secrets(c);
  auto path = pa_ereporting_path(trim(genre));
  if (!path.ok()) return path;
  auto base = usable_base(c);
  if (!base.ok()) return base;
  auto token = pa_access_token(c, base.value(), seconds(30));
  if (!token.ok()) return token;
  Json rows = Json::array();
  std::optional<std::int64_t> cursor;
  for (int page = 1; page <= 50; ++page) {
    std::vector<std::pair<std::string, std::string>> q{{"limit", "1000"}};
    if (cursor) q.emplace_back("starting_after_id", std::to_string(*cursor));
    auto x = pa_bearer_request(c, base.value(), token.value(), "GET", base.value() + path.value() + query(q), {}, "",
                               seconds(30));
    if (!x.response) return fail(unreachable(x));
    if (!ok_status(x.response->status))
      return fail(pa_platform_error("Lecture de l'e-reporting refusée", x.response->status, x.response->body));
    Json v = parse_or_null(x.response->body);
    // Reset for each page, so a page without a readable id leaves no cursor and ends the loop
    // below instead of repeating a request.
    cursor.reset();
    if (auto* d = member(v, "data"); d && d->is_array())
      for (const auto& r : *d) {
        // Rows without an id do not move the cursor but are still returned.
        if (auto id = int64_of(member(r, "id")); id && (!cursor || *id > *cursor)) cursor = id;
        rows.push_back(r);
      }
    const Json* more = member(v, "has_more");
    // has_after is consulted only when has_more is absent; a has_more of false ends the reading
    // even if has_after is true.
    if (!more) more = member(v, "has_after");
    if (!(more && more->is_boolean() && more->get<bool>() && cursor)) break;
  }
  return dump_plain(rows);
}

CmdResult<std::string> pa_ereporting_preview(Caller c, const std::string& kind, const std::string& date) {
  load_profile_secrets(c);
  std::string k = trim(kind);
  if (k != "transaction" && k != "payment")
    return fail(std::string("Type d'aperçu inconnu (attendu « transaction » ou « payment »)."));
  auto day = pa_check_date(date);
  if (!day.ok()) return day;
  auto base = usable_base(c);
  if (!base.ok()) return base;
  auto token = pa_access_token(c, base.value(), seconds(30));
  if (!token.ok()) return token;
  auto x = pa_bearer_request(
      c, base.value(), token.value(), "GET",
      base.value() + "/v1.beta/ereportings/preview" + query({{"kind", k}, {"role_code", "SE"}, {"date", day.value()}}),
      {}, "", seconds(30));
  if (!x.response) return fail(unreachable(x));
  // Must come before the general status test, which would accept 204 and return an empty string
  // where callers get the JSON text null.
  if (x.response->status == 204) return std::string("null");
  if (!ok_status(x.response->status))
    return fail(pa_platform_error("Aperçu de l'e-reporting refusé", x.response->status, x.response->body));
  // The body is wrapped as one JSON string and not parsed: a body of <a/> comes back as "<a/>"
  // with its quotes.
  return dump_plain(Json(x.response->body));
}

CmdResult<std::string> pa_ereporting_send(Caller c, const std::string& genre, const std::vector<Json>& given) {
  load_profile_secrets(c);
  std::string g = trim(genre);
  if (g != "b2c_transactions" && g != "b2c_payments" && g != "b2bint_invoices" && g != "b2bint_payments")
    return fail("Envoi d'e-reporting non pris en charge pour « " + g + " ».");
  // An empty list counts as zero lines sent, with no address check and no request.
  if (given.empty()) return std::string("0");
  // A copy, because ids are removed and company ids added below while the caller's list is const.
  std::vector<Json> lines = given;
  if (g == "b2bint_invoices") {
    // All invoices are checked before anything is sent, so one bad line stops the whole batch.
    for (auto& l : lines) {
      auto* n = member(l, "number");
      if (!n || !n->is_string() || trim(n->get<std::string>()).empty())
        return fail(std::string("Facture internationale sans numéro : rien n'a été transmis."));
      auto* d = member(l, "direction");
      if (!d || !d->is_string() || d->get<std::string>() != "out")
        return fail("Facture " + trim(n->get<std::string>()) +
                    " : seules les ventes (direction « out ») sont déclarées depuis Calvorin.");
      // erase by key throws on a value that is not an object. Such a line cannot get here, because
      // member found no number in it and the command has already returned.
      l.erase("id");
    }
  }
  if (g == "b2bint_payments") {
    for (const auto& l : lines) {
      auto* n = member(l, "invoice_number");
      auto* d = member(l, "payment_date");
      if (!n || !n->is_string() || trim(n->get<std::string>()).empty() || !d || !d->is_string() ||
          d->get<std::string>().empty())
        return fail(std::string(
            "Encaissement international sans numéro de facture ou sans date : rien n'a été transmis."));
    }
  }
  auto path = pa_ereporting_path(g);
  auto base = usable_base(c);
  if (!base.ok()) return base;
  auto token = pa_access_token(c, base.value(), seconds(60));
  if (!token.ok()) return token;
  // Lines of this genre need the company's own id, which is read from the account. A line that
  // already has company_id keeps it, and without a readable id the lines go out as given.
  if (g == "b2c_payments") {
    auto x = pa_bearer_request(c, base.value(), token.value(), "GET", base.value() + "/v1.beta/companies/me", {}, "",
                               seconds(60));
    if (!x.response) return fail(x.error);
    Json me = parse_or_null(x.response->body);
    if (auto id = int64_of(member(me, "id")))
      for (auto& l : lines)
        if (l.is_object() && !l.contains("company_id")) l["company_id"] = *id;
  }
  Json body = {{"data", lines}};
  auto x = pa_bearer_request(c, base.value(), token.value(), "POST", base.value() + path.value(),
                             {{"Content-Type", kJson}}, dump_plain(body), seconds(60));
  if (!x.response) return fail(unreachable(x));
  if (!ok_status(x.response->status))
    return fail(pa_platform_error("Transmission de l'e-reporting refusée", x.response->status, x.response->body));
  Json v = parse_or_null(x.response->body);
  // The count is the number of records the platform lists in its answer; when it lists none in a
  // data array, the number of lines sent is used.
  if (auto* d = member(v, "data"); d && d->is_array()) return std::to_string(d->size());
  return std::to_string(lines.size());
}

}  // namespace calvorin::einvoicing
