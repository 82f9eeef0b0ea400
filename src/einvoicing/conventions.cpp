// What every platform command shares: base address, refusal sentences,
// amounts, dates, SIREN numbers and query values; and the readers and
// writers of the platform's records.
#include <charconv>
#include <cmath>
#include <limits>

#include "net/net.h"
#include "commands/secrets.h"
#include "einvoicing/einvoicing.h"

namespace calvorin::einvoicing {

#ifndef CALVORIN_PA_PRODUCTION_BASE
// A build can define this macro itself to aim at another host. pa_api_base falls back on the value
// when it is given no address or a blank one.
#define CALVORIN_PA_PRODUCTION_BASE "https://api.superpdp.tech"
#endif
const char* const kProductionBase = CALVORIN_PA_PRODUCTION_BASE;

namespace {

// One code point of UTF-8 at i (a bad byte counts as itself).
size_t decode(const std::string& s, size_t i, char32_t& cp) {
  // Returns how many bytes were read, at least 1, so a loop that adds the result to its index
  // always ends. The caller must make sure i < s.size(). Example: bytes C3 A9 give (0x03 << 6) |
  // 0x29 = 0xE9, which is é, and a result of 2.
  unsigned char c = static_cast<unsigned char>(s[i]);
  // The bounds test comes before the read, so a sequence cut off by the end of the string fails
  // here and is treated as a bad byte.
  auto cont = [&](size_t k) { return i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80; };
  if (c < 0x80) return cp = c, 1;
  if ((c & 0xE0) == 0xC0 && cont(1)) return cp = ((c & 0x1F) << 6) | (s[i + 1] & 0x3F), 2;
  if ((c & 0xF0) == 0xE0 && cont(1) && cont(2))
    return cp = ((c & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F), 3;
  if ((c & 0xF8) == 0xF0 && cont(1) && cont(2) && cont(3))
    return cp = ((c & 0x07) << 18) | ((s[i + 1] & 0x3F) << 12) | ((s[i + 2] & 0x3F) << 6) | (s[i + 3] & 0x3F), 4;
  return cp = 0xFFFD, 1;
}

// Covers the non-breaking spaces 0xA0 and 0x202F as well as ASCII ones, since French amounts use
// them between thousands; a byte-wise isspace would miss them.
bool is_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The whole text has to be a number: "12abc" gives nullopt, not 12. from_chars ignores the locale,
// so only a point separates decimals and callers turn commas into points first. It also reads
// "inf" and "nan", so a caller that needs a finite value must test for it.
std::optional<double> parse_double(std::string t) {
  if (t.empty()) return std::nullopt;
  std::string_view v = t;
  // from_chars does not accept a leading plus sign, so "+5" is read as "5".
  if (v[0] == '+') v.remove_prefix(1);
  if (v.empty() || v[0] == '+' || v[0] == '-' && v.size() > 1 && v[1] == '+') return std::nullopt;
  double d = 0;
  auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), d, std::chars_format::general);
  if (ec != std::errc() || p != v.data() + v.size()) {
    // from_chars refuses what overflows; such a text is still a number (infinite).
    if (ec == std::errc::result_out_of_range && p == v.data() + v.size())
      return v[0] == '-' ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    return std::nullopt;
  }
  return d;
}

// The pointer leads into v and is good only while v lives unchanged. A value that is not an object
// gives null instead of an exception, so readers can look into unexpected JSON without checking
// its type. A key that holds JSON null still counts as present.
const Json* member(const Json& v, const char* name) {
  if (!v.is_object()) return nullptr;
  auto it = v.find(name);
  return it == v.end() ? nullptr : &*it;
}
// Numbers and booleans are not converted: only a JSON string gives a value, and it comes back
// untrimmed, possibly empty.
std::optional<std::string> text_member(const Json& v, const char* name) {
  auto* m = member(v, name);
  if (m && m->is_string()) return m->get<std::string>();
  return std::nullopt;
}
// A trimmed, non-blank text member.
std::optional<std::string> nonblank_trimmed(const Json& v, const char* name) {
  auto t = text_member(v, name);
  if (!t) return std::nullopt;
  auto s = trim(*t);
  if (s.empty()) return std::nullopt;
  return s;
}
std::optional<std::int64_t> int64_of(const Json* v) {
  if (!v) return std::nullopt;
  // Unsigned goes first because is_number_integer is also true for unsigned values. Anything above
  // 9223372036854775807 is refused, as the cast would otherwise make it negative.
  if (v->is_number_unsigned()) {
    auto u = v->get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (v->is_number_integer()) return v->get<std::int64_t>();
  // Reached for text, booleans and floats: even 12.0 is not taken as an integer.
  return std::nullopt;
}

template <class T>
void put_opt(OJson& o, const char* k, const std::optional<T>& v) {
  // A missing value is written as an explicit null, so the key is present in the output either
  // way.
  if (v) o[k] = *v;
  else o[k] = nullptr;
}

}  // namespace

std::string trim(const std::string& s) { return commands::trim_unicode(s); }
bool blank(const std::optional<std::string>& s) { return !s || trim(*s).empty(); }

// n counts code points, not bytes, so the cut never splits a valid accented letter. Example: "été"
// with n = 2 gives 3 bytes, "ét". A shorter text comes back whole.
std::string first_chars(const std::string& s, std::size_t n) {
  size_t i = 0, count = 0;
  char32_t cp;
  while (i < s.size() && count < n) {
    i += decode(s, i, cp);
    ++count;
  }
  return s.substr(0, i);
}

// Trailing slashes are dropped so that a path starting with "/", like those of pa_ereporting_path,
// can be appended without doubling the slash.
std::string pa_api_base(const std::optional<std::string>& api_base_url) {
  std::string t = api_base_url ? trim(*api_base_url) : std::string();
  if (t.empty()) t = kProductionBase;
  while (!t.empty() && t.back() == '/') t.pop_back();
  return t;
}

bool pa_is_sandbox(const std::string& base) { return base.find("sandbox") != std::string::npos; }

// The name must match one of the listed collections exactly, case included, so no free text from
// the caller ends up in the request path.
CmdResult<std::string> pa_ereporting_path(const std::string& genre) {
  for (const char* g : {"ereportings", "b2c_transactions", "b2c_payments", "b2bint_invoices", "b2bint_payments"})
    if (genre == g) return std::string("/v1.beta/") + g;
  return commands::fail("Collection d'e-reporting inconnue : « " + genre + " ».");
}

namespace {
const char* reason_phrase(long s) {
  switch (s) {
    case 100: return "Continue"; case 101: return "Switching Protocols"; case 102: return "Processing";
    case 103: return "Early Hints";
    case 200: return "OK"; case 201: return "Created"; case 202: return "Accepted";
    case 203: return "Non Authoritative Information"; case 204: return "No Content"; case 205: return "Reset Content";
    case 206: return "Partial Content"; case 207: return "Multi-Status"; case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices"; case 301: return "Moved Permanently"; case 302: return "Found";
    case 303: return "See Other"; case 304: return "Not Modified"; case 305: return "Use Proxy";
    case 307: return "Temporary Redirect"; case 308: return "Permanent Redirect";
    case 400: return "Bad Request"; case 401: return "Unauthorized"; case 402: return "Payment Required";
    case 403: return "Forbidden"; case 404: return "Not Found"; case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable"; case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout"; case 409: return "Conflict"; case 410: return "Gone";
    case 411: return "Length Required"; case 412: return "Precondition Failed"; case 413: return "Payload Too Large";
    case 414: return "URI Too Long"; case 415: return "Unsupported Media Type"; case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed"; case 418: return "I'm a teapot"; case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity"; case 423: return "Locked"; case 424: return "Failed Dependency";
    case 425: return "Too Early"; case 426: return "Upgrade Required"; case 428: return "Precondition Required";
    case 429: return "Too Many Requests"; case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error"; case 501: return "Not Implemented"; case 502: return "Bad Gateway";
    case 503: return "Service Unavailable"; case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported"; case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage"; case 508: return "Loop Detected"; case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return nullptr;
  }
}
}  // namespace

// The number comes first, then the phrase: 404 gives "404 Not Found". A code absent from the
// table, such as 299, still gives a full text, "299 <unknown status code>".
std::string status_with_reason(long status) {
  const char* r = reason_phrase(status);
  return std::to_string(status) + " " + (r ? r : "<unknown status code>");
}

std::string pa_platform_error(const std::string& context, long status, const std::string& body) {
  std::optional<std::string> detail;
  // With exceptions turned off, a body that is not JSON, such as an HTML error page, gives a
  // discarded value and goes on to the raw excerpt below.
  Json v = Json::parse(body, nullptr, false);
  if (!v.is_discarded() && v.is_object()) {
    // The order sets the preference. A key whose value is blank or not text, for example an
    // "error" that holds an object, is passed over and the next one is tried.
    for (const char* k : {"message", "error", "detail", "error_description", "title"}) {
      auto t = text_member(v, k);
      if (t && !trim(*t).empty()) {
        detail = *t;
        break;
      }
    }
  }
  // Without a usable key the message quotes the first 200 characters of the raw body. If that is
  // blank too, the sentence names only the refusal and the HTTP status.
  std::string d = trim(detail ? *detail : first_chars(body, 200));
  std::string st = status_with_reason(status);
  if (d.empty()) return context + " — refus de la plateforme (HTTP " + st + ").";
  return context + " — " + d + " (HTTP " + st + ").";
}

std::string pa_token_http_error(long status, const std::string& body) {
  std::string excerpt = first_chars(body, 160);
  std::string n = std::to_string(status);
  // These three codes are read as a lost authorisation and ask the user to reconnect. Every other
  // status is presented as an outage, with advice not to disconnect, because disconnecting would
  // give up an authorisation that may still work.
  if (status == 400 || status == 401 || status == 403)
    return "Votre autorisation n'est plus valide (la plateforme a répondu HTTP " + n +
           "). Elle a expiré ou a été révoquée : reconnectez votre plateforme. " + excerpt;
  return "La plateforme est momentanément indisponible (HTTP " + n +
         "). Ce n'est PAS une déconnexion : votre autorisation reste valable. Réessayez dans quelques minutes, sans "
         "vous déconnecter. " +
         excerpt;
}

// Whatever is not an ASCII digit is dropped before counting, so "123 456 789" is accepted and
// returned as "123456789". Callers should use the returned text, not their input.
CmdResult<std::string> pa_check_siren_format(const std::string& siren) {
  std::string d;
  for (char ch : siren)
    if (ch >= '0' && ch <= '9') d += ch;
  if (d.size() != 9) return commands::fail(std::string("Le SIREN doit comporter exactement 9 chiffres."));
  return d;
}

CmdResult<std::string> pa_check_date(const std::string& day) {
  std::string t = trim(day);
  bool ok = t.size() == 10;
  // ok starts as the length test and guards the loop, so t[i] is read only when there are 10
  // bytes. Positions 4 and 7 must be dashes and the others digits; the check is on the shape of
  // the text.
  for (size_t i = 0; ok && i < 10; ++i) ok = (i == 4 || i == 7) ? t[i] == '-' : (t[i] >= '0' && t[i] <= '9');
  if (!ok) return commands::fail("Date invalide : « " + day + " » (attendu AAAA-MM-JJ).");
  return t;
}

// Turns typed text into a plain amount with a point and two decimals: "1 234,5" loses its space,
// becomes "1234.5" and comes back as "1234.50". "1.234,50" becomes "1.234.50", which does not
// parse as a whole and is refused.
CmdResult<std::string> pa_decimal_amount(const std::string& amount) {
  std::string t = trim(amount), cleaned;
  for (size_t i = 0; i < t.size();) {
    char32_t cp;
    size_t n = decode(t, i, cp);
    // Copies all n bytes of the character together, so multi-byte characters stay intact and only
    // whitespace disappears, inside the number as well as around it.
    if (!is_space(cp)) cleaned.append(t, i, n);
    i += n;
  }
  for (char& ch : cleaned)
    if (ch == ',') ch = '.';
  auto d = parse_double(cleaned);
  if (!d || !std::isfinite(*d)) return commands::fail("Montant illisible : « " + amount + " ».");
  // Large enough for any finite double: at most 309 digits before the point, plus a sign, the
  // point and two decimals.
  char buf[400];
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, *d, std::chars_format::fixed, 2);
  if (ec != std::errc()) return commands::fail("Montant illisible : « " + amount + " ».");
  return std::string(buf, p);
}

// Accepts a JSON number or a number in text, with comma or point: "12,5" gives 12.5. Unlike
// pa_decimal_amount it keeps inner spaces, so "1 234,50" gives nullopt. A null pointer is allowed,
// so the result of member() can be passed directly.
std::optional<double> pa_json_amount(const Json* v) {
  if (!v) return std::nullopt;
  if (v->is_number()) return v->get<double>();
  if (v->is_string()) {
    std::string t = trim(v->get<std::string>());
    for (char& ch : t)
      if (ch == ',') ch = '.';
    return parse_double(t);
  }
  return std::nullopt;
}

std::string pa_percent_encode(std::string_view value) {
  return net::url_encode(value);
}

// The refresh token is part of the key, so a token obtained with one authorisation is not found
// again under another. The client id is trimmed so that stray spaces do not make a second key for
// the same client.
std::string pa_token_cache_key(const std::string& base, const std::string& client_id, const std::string& refresh) {
  return base + "|" + trim(client_id) + "|" + refresh;
}

// An empty result means the address is accepted; otherwise the result is the sentence to show the
// user.
std::optional<std::string> refus_endpoint(const std::string& base) {
  const std::string bad_form =
      "L'endpoint API doit être une adresse complète commençant par https:// (ex. https://api.exemple.fr).";
  const std::string clear =
      "L'endpoint API doit commencer par https:// : vos identifiants de la plateforme ne doivent jamais circuler "
      "sans chiffrement.";
  auto sep = base.find("://");
  if (sep == std::string::npos || sep == 0) return bad_form;
  std::string scheme = base.substr(0, sep);
  for (char& ch : scheme) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  std::string rest = base.substr(sep + 3);
  // Everything from the first slash, question mark or hash on is cut off, so an "@" or ":" in the
  // path or query cannot be mistaken for part of the host.
  std::string authority = rest.substr(0, rest.find_first_of("/?#"));
  // What precedes the last "@" is user information, not the host, and must not take part in the
  // loopback comparison below.
  if (auto at = authority.rfind('@'); at != std::string::npos) authority = authority.substr(at + 1);
  std::string host = authority;
  // An IPv6 host contains colons, so it is cut at its bracket: "[::1]:8080" gives "[::1]". With no
  // closing bracket, npos + 1 wraps to 0, the host becomes empty and the address is refused.
  if (!host.empty() && host[0] == '[') host = host.substr(0, host.find(']') + 1);
  else host = host.substr(0, host.find(':'));
  for (char& ch : host) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  if (host.empty() || host.find_first_of(" \t\r\n\\") != std::string::npos) return bad_form;
  if (scheme == "https") return std::nullopt;
  // Unencrypted http is accepted only for the local machine, where traffic does not leave the
  // host. The comparison is with the whole host name, so a longer name that merely begins with
  // "localhost" does not match.
  if (scheme == "http" && (host == "127.0.0.1" || host == "localhost" || host == "[::1]")) return std::nullopt;
  return clear;
}

// An unreadable body becomes JSON null, which the readers below accept: member() finds nothing in
// it and the fields keep their defaults.
Json parse_or_null(const std::string& body) {
  Json v = Json::parse(body, nullptr, false);
  if (v.is_discarded()) return nullptr;
  return v;
}

// Bytes that are not valid UTF-8 are written as the replacement character; with the default
// handler dump would throw.
std::string dump(const OJson& v) { return v.dump(-1, ' ', false, OJson::error_handler_t::replace); }

// ---- readers ---------------------------------------------------------------------

PaCompany pa_parse_company(const Json& v) {
  PaCompany c;
  // Entries are collected from all of these keys, not just the first one present, and duplicates
  // are kept.
  for (const char* k : {"directory_entries", "directory", "annuaire", "addresses"}) {
    auto* arr = member(v, k);
    if (!arr || !arr->is_array()) continue;
    for (const auto& el : *arr) {
      if (el.is_string()) {
        c.directory_entries.push_back(el.get<std::string>());
        continue;
      }
      // The first of these keys that exists decides. If its value is not text the element adds
      // nothing, even when a later key holds text.
      for (const char* f : {"identifier", "address", "value"}) {
        if (auto* m = member(el, f)) {
          if (m->is_string()) c.directory_entries.push_back(m->get<std::string>());
          break;
        }
      }
    }
  }
  // Here, by contrast, an empty or non-text value does not stop the search; the next name is
  // tried.
  auto first_text = [&](std::initializer_list<const char*> names) -> std::optional<std::string> {
    for (const char* n : names) {
      auto t = text_member(v, n);
      if (t && !t->empty()) return t;
    }
    return std::nullopt;
  };
  c.name = first_text({"formal_name", "trade_name", "name", "legal_name", "denomination", "company_name"});
  c.identifier = first_text({"identifier", "company_number", "siren", "number"});
  c.raw = v;
  return c;
}

std::vector<PaDirectoryEntry> pa_parse_directory_entries(const Json& v) {
  const Json* arr = nullptr;
  // The list may be the document itself or sit under a wrapper key. The first key holding an array
  // wins, even an empty one; if there is none the result is an empty vector.
  if (v.is_array()) arr = &v;
  else
    for (const char* k : {"data", "directory_entries", "entries", "items", "results", "content", "records"}) {
      auto* m = member(v, k);
      if (m && m->is_array()) {
        arr = m;
        break;
      }
    }
  std::vector<PaDirectoryEntry> out;
  if (arr)
    for (const auto& el : *arr) out.push_back(pa_parse_directory_entry(el));
  return out;
}

PaDirectoryEntry pa_parse_directory_entry(const Json& v) {
  PaDirectoryEntry e;
  for (const char* f : {"identifier", "address", "value"}) {
    if (auto* m = member(v, f)) {
      if (m->is_string()) e.identifier = m->get<std::string>();
      break;
    }
  }
  if (auto t = text_member(v, "directory")) e.directory = *t;
  const Json* st = member(v, "status");
  // "state" is read only when "status" is absent. A "status" that is null or not text still blocks
  // it and leaves the default.
  if (!st) st = member(v, "state");
  if (st && st->is_string()) e.status = st->get<std::string>();
  for (const char* f : {"status_message", "message", "error"}) {
    if (auto* m = member(v, f)) {
      if (m->is_string() && !trim(m->get<std::string>()).empty()) e.status_message = m->get<std::string>();
      break;
    }
  }
  e.effective_date = text_member(v, "effective_date");
  if (auto* m = member(v, "is_replyto"); m && m->is_boolean()) e.is_replyto = m->get<bool>();
  return e;
}

PaReceivedInvoice pa_parse_received_invoice(const Json& v) {
  PaReceivedInvoice r;
  if (auto id = int64_of(member(v, "id"))) r.id = *id;
  // Gives inv something to refer to when "en_invoice" is missing. It is JSON null, so the lookups
  // below find nothing and need no separate test; being static, it outlives the reference.
  static const Json none;
  const Json* part = member(v, "en_invoice");
  const Json& inv = part ? *part : none;
  if (auto n = nonblank_trimmed(inv, "number")) r.numero = *n;
  const Json* seller = member(inv, "seller");
  if (seller) {
    // The trading name is preferred; the registered "name" serves only when that one is missing or
    // blank.
    if (auto n = nonblank_trimmed(*seller, "trading_name")) r.fournisseur = *n;
    else if (auto n2 = nonblank_trimmed(*seller, "name")) r.fournisseur = *n2;
    const Json* lri = member(*seller, "legal_registration_identifier");
    if (auto s = lri ? nonblank_trimmed(*lri, "value") : std::nullopt) r.fournisseur_siren = s;
    else r.fournisseur_siren = nonblank_trimmed(*seller, "tax_registration_identifier");
  }
  r.date_emission = nonblank_trimmed(inv, "issue_date");
  r.date_echeance = nonblank_trimmed(inv, "payment_due_date");
  const Json* totals = member(inv, "totals");
  if (totals) {
    r.total_ht = pa_json_amount(member(*totals, "total_without_vat"));
    r.total_ttc = pa_json_amount(member(*totals, "total_with_vat"));
    // The VAT total comes in two shapes: an object such as {"value": "20.00"}, or the amount
    // itself. The first attempt finds no member in a bare amount, so the second reads it directly;
    // both give 20.
    const Json* tva = member(*totals, "total_vat_amount");
    r.tva = tva ? pa_json_amount(member(*tva, "value")) : std::nullopt;
    if (!r.tva) r.tva = pa_json_amount(tva);
  }
  if (auto d = nonblank_trimmed(inv, "currency_code")) r.devise = *d;
  return r;
}

// An event without an integer id or a non-blank status code is dropped whole. Other missing parts
// are tolerated, and an unreadable invoice_id becomes 0.
std::optional<PaInvoiceEvent> pa_parse_invoice_event(const Json& v) {
  auto id = int64_of(member(v, "id"));
  if (!id) return std::nullopt;
  auto code = nonblank_trimmed(v, "status_code");
  if (!code) return std::nullopt;
  PaInvoiceEvent e;
  e.id = *id;
  e.code = *code;
  e.invoice_id = int64_of(member(v, "invoice_id")).value_or(0);
  e.libelle = nonblank_trimmed(v, "status_text");
  e.date = nonblank_trimmed(v, "created_at");
  // Collects explanations in document order: first data.reason, then each text under details,
  // notes and contents. The "reason" inside details is not added here; the first non-blank one
  // becomes motif_code.
  std::vector<std::string> reasons;
  if (auto* data = member(v, "data"))
    if (auto r = nonblank_trimmed(*data, "reason")) reasons.push_back(*r);
  if (auto* details = member(v, "details"); details && details->is_array()) {
    for (const auto& d : *details) {
      if (!e.motif_code)
        if (auto r = nonblank_trimmed(d, "reason")) e.motif_code = r;
      auto* notes = member(d, "notes");
      if (!notes || !notes->is_array()) continue;
      for (const auto& n : *notes) {
        auto* contents = member(n, "contents");
        if (!contents || !contents->is_array()) continue;
        for (const auto& c : *contents)
          if (auto t = nonblank_trimmed(c, "content")) reasons.push_back(*t);
      }
    }
  }
  std::string joined;
  // Points into reasons, which no longer changes at this stage, so the address stays valid through
  // the loop.
  const std::string* prev = nullptr;
  for (const auto& r : reasons) {
    // Only neighbouring repeats are merged: A, A, B, A gives "A — B — A".
    if (prev && *prev == r) continue;
    if (!joined.empty()) joined += " — ";
    joined += r;
    prev = &r;
  }
  if (!joined.empty()) e.motif = joined;
  return e;
}

Json pa_paid_amounts_json(const std::vector<RatedAmount>& amounts, const std::string& date) {
  // Starting from array() makes an empty input give [] and not null. Each inner list of key and
  // value pairs becomes one JSON object per rate.
  Json out = Json::array();
  for (const auto& [rate, amount] : amounts)
    out.push_back({{"type_code", "MEN"}, {"amount", amount}, {"currency_code", "EUR"}, {"date", date},
                   {"value_percent", rate}});
  return out;
}

// Same rows as pa_paid_amounts_json under other key names: "amount" becomes "net_amount" and
// "value_percent" becomes "vat_rate". A change to one of the two usually concerns the other.
Json pa_paid_amounts_json_alt(const std::vector<RatedAmount>& amounts, const std::string& date) {
  Json out = Json::array();
  for (const auto& [rate, amount] : amounts)
    out.push_back({{"type_code", "MEN"}, {"net_amount", amount}, {"vat_rate", rate}, {"currency_code", "EUR"},
                   {"date", date}});
  return out;
}

// ---- writers ---------------------------------------------------------------------

OJson to_json(const PaCompany& c) {
  OJson o = OJson::object();
  put_opt(o, "name", c.name);
  put_opt(o, "identifier", c.identifier);
  o["directory_entries"] = c.directory_entries;
  // Passes from Json to OJson by way of text. Replacing invalid UTF-8 keeps dump from throwing and
  // gives text that parse accepts.
  o["raw"] = OJson::parse(c.raw.dump(-1, ' ', false, Json::error_handler_t::replace));
  return o;
}

OJson to_json(const PaDirectoryEntry& e) {
  OJson o = OJson::object();
  o["identifier"] = e.identifier;
  o["directory"] = e.directory;
  o["status"] = e.status;
  put_opt(o, "status_message", e.status_message);
  put_opt(o, "effective_date", e.effective_date);
  o["is_replyto"] = e.is_replyto;
  return o;
}

OJson to_json(const PaReceivedInvoice& r) {
  OJson o = OJson::object();
  o["id"] = r.id;
  o["numero"] = r.numero;
  o["fournisseur"] = r.fournisseur;
  put_opt(o, "fournisseur_siren", r.fournisseur_siren);
  put_opt(o, "date_emission", r.date_emission);
  put_opt(o, "date_echeance", r.date_echeance);
  // JSON has no notation for infinity or NaN, and pa_json_amount can return infinity for a text
  // such as "1e999", so such totals are written as null, like missing ones.
  auto num = [&](const char* k, const std::optional<double>& d) {
    if (d && std::isfinite(*d)) o[k] = *d;
    else o[k] = nullptr;
  };
  num("total_ht", r.total_ht);
  num("total_ttc", r.total_ttc);
  num("tva", r.tva);
  o["devise"] = r.devise;
  return o;
}

OJson to_json(const PaInvoiceEvent& e) {
  OJson o = OJson::object();
  o["id"] = e.id;
  o["invoice_id"] = e.invoice_id;
  o["code"] = e.code;
  put_opt(o, "libelle", e.libelle);
  put_opt(o, "date", e.date);
  put_opt(o, "motif_code", e.motif_code);
  put_opt(o, "motif", e.motif);
  return o;
}

}  // namespace calvorin::einvoicing
