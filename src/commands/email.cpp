/*
 * Turns one e-mail request into a MIME message and hands it to an SMTP server in a single
 * exchange. send_email drives the steps: it finds the password, parses sender and recipient, loads
 * the attachment, builds the text with build_email_message and passes it to transmit. A failing
 * step returns its error at once, so the network is reached only when the whole message exists.
 * Each Mailbox carries two forms of the address: addr goes into the visible headers, envelope into
 * the SMTP commands and the Message-ID domain.
 */
#include "commands/email.h"

#include <curl/curl.h>
#include <gmime/gmime.h>
#include <openssl/crypto.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "commands/files.h"
#include "commands/secrets.h"

namespace calvorin::commands {

namespace {

// GMime and libcurl need a global start-up before other calls. call_once lets several entry points
// ask for it: the first caller runs it and concurrent ones wait until it has finished.
void init_libraries() {
  static std::once_flag once;
  std::call_once(once, [] {
    g_mime_init();
    curl_global_init(CURL_GLOBAL_DEFAULT);
  });
}

struct GUnref {
  void operator()(gpointer p) const {
    if (p) g_object_unref(p);
  }
};
// Owns one GObject reference and drops it at the end of the scope. An object that GMime has stored
// survives this, since GMime took a reference of its own.
template <class T>
using GPtr = std::unique_ptr<T, GUnref>;

struct GFreeText {
  void operator()(char* p) const { g_free(p); }
};

bool has_line_break(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

const char* kPasswordMissing = "Mot de passe SMTP introuvable — ressaisissez-le dans Paramètres → E-mail.";

// Control characters (C0, DEL and C1) become spaces; double quotes go.
std::string clean_display_name(const std::string& name) {
  std::string out;
  out.reserve(name.size());
  for (size_t i = 0; i < name.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    if (c < 0x20 || c == 0x7F) {
      out += ' ';
    } else if (c == 0xC2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(name[i + 1]) <= 0x9F) {
      // In UTF-8 the C1 controls are the byte pairs C2 80 to C2 9F. Skipping the second byte turns
      // the pair into one space: C2 85 gives a single space, while C2 A9 (©) is outside the range
      // and keeps both bytes.
      out += ' ';
      ++i;
    } else if (c != '"') {
      out += static_cast<char>(c);
    }
  }
  return trim_unicode(out);
}

// The server's address for libcurl, built and checked by libcurl's own URL
// parser so that the host cannot add a path, a user or a second address.
CmdResult<std::string> server_url(const std::string& host, std::uint16_t port, bool secure) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), curl_url_cleanup);
  if (!u) return fail(std::string(curl_easy_strerror(CURLE_OUT_OF_MEMORY)));
  std::string h = host;
  // A bare IPv6 address needs brackets, or its colons would be confused with the one before the
  // port: ::1 becomes [::1]. A host that already begins with a bracket stays as it is.
  if (h.find(':') != std::string::npos && h.front() != '[') h = "[" + h + "]";
  // Port 0 stands for the default: 465 when secure is set, 587 otherwise.
  std::string p = std::to_string(port != 0 ? port : (secure ? 465 : 587));
  CURLUcode rc = curl_url_set(u.get(), CURLUPART_SCHEME, secure ? "smtps" : "smtp", 0);
  if (rc == CURLUE_OK) rc = curl_url_set(u.get(), CURLUPART_HOST, h.c_str(), 0);
  if (rc == CURLUE_OK) rc = curl_url_set(u.get(), CURLUPART_PORT, p.c_str(), 0);
  char* url = nullptr;
  if (rc == CURLUE_OK) rc = curl_url_get(u.get(), CURLUPART_URL, &url, 0);
  if (rc != CURLUE_OK) return fail(std::string(curl_url_strerror(rc)) + " (" + host + ")");
  std::string out = url;
  curl_free(url);
  return out;
}

struct Upload {
  const std::string* data;
  size_t offset = 0;
};

// Gives libcurl the next slice of the message. offset never passes the size of the data, so the
// subtraction cannot wrap. With 10 bytes left and room for 16, n is 10; the next call returns 0,
// which tells libcurl that the upload has ended.
size_t read_upload(char* buffer, size_t size, size_t count, void* user) {
  auto* up = static_cast<Upload*>(user);
  size_t n = std::min(size * count, up->data->size() - up->offset);
  std::memcpy(buffer, up->data->data() + up->offset, n);
  up->offset += n;
  return n;
}

// One SMTP exchange; the client's own description of any failure.
CmdResult<std::nullptr_t> transmit(const records::EmailInput& in, const std::string& password,
                                   const Mailbox& sender, const Mailbox& recipient, const std::string& message) {
  auto url = server_url(in.host, in.port, in.secure);
  if (!url) return fail(std::move(url).error());
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> h(curl_easy_init(), curl_easy_cleanup);
  if (!h) return fail(std::string(curl_easy_strerror(CURLE_FAILED_INIT)));
  CURL* c = h.get();
  // Starts empty, so that a failure for which libcurl writes no detail can be told apart below and
  // described by its code's general text.
  char errbuf[CURL_ERROR_SIZE] = "";
  // The envelope takes the ASCII address in angle brackets. libcurl keeps a pointer to this list,
  // not a copy, so rcpt must live until the transfer is over.
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> rcpt(
      curl_slist_append(nullptr, ("<" + recipient.envelope + ">").c_str()), curl_slist_free_all);
  Upload up{&message};
  const std::string from = "<" + sender.envelope + ">";
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(c, CURLOPT_URL, url.value().c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  // STARTTLS is required on a clear connection; a server without it fails.
  curl_easy_setopt(c, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  // The system store, or the bundle the usual variable names (a private CA).
  if (const char* bundle = std::getenv("SSL_CERT_FILE"); bundle && *bundle)
    curl_easy_setopt(c, CURLOPT_CAINFO, bundle);
  curl_easy_setopt(c, CURLOPT_USERNAME, in.user.c_str());
  curl_easy_setopt(c, CURLOPT_PASSWORD, password.c_str());
  curl_easy_setopt(c, CURLOPT_MAIL_FROM, from.c_str());
  curl_easy_setopt(c, CURLOPT_MAIL_RCPT, rcpt.get());
  curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(c, CURLOPT_READFUNCTION, read_upload);
  curl_easy_setopt(c, CURLOPT_READDATA, &up);
  curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(message.size()));
  // 60 seconds for each network step: connecting, and any stalled exchange.
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 60L);
  // These two options together abort a transfer that stays below 1 byte per second for 60 seconds;
  // a slow upload that keeps moving has no total limit.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
  CURLcode rc = curl_easy_perform(c);
  if (rc != CURLE_OK) return fail(std::string(errbuf[0] ? errbuf : curl_easy_strerror(rc)));
  return nullptr;
}

GMimeStream* memory_stream(const void* data, size_t size) {
  return g_mime_stream_mem_new_with_buffer(static_cast<const char*>(data), size);
}

// The text's own UTF-8 bytes (the library's setter would pick another
// charset for text that fits in Latin-1), lines ending in CRLF as text
// travels in mail.
GMimeObject* text_part(const char* subtype, const std::string& text) {
  std::string crlf;
  crlf.reserve(text.size() + text.size() / 32);
  for (size_t i = 0; i < text.size(); ++i) {
    // A CR is added only before an LF that lacks one: "a\nb\r\nc" becomes "a\r\nb\r\nc", so text
    // already in CRLF is not doubled.
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) crlf += '\r';
    crlf += text[i];
  }
  GMimeTextPart* part = g_mime_text_part_new_with_subtype(subtype);
  // The stream copies the bytes, so crlf may go at return. The wrapper holds the stream and the
  // part holds the wrapper, so dropping the local references is harmless.
  GPtr<GMimeStream> stream(memory_stream(crlf.data(), crlf.size()));
  GPtr<GMimeDataWrapper> content(g_mime_data_wrapper_new_with_stream(stream.get(), GMIME_CONTENT_ENCODING_DEFAULT));
  g_mime_part_set_content(GMIME_PART(part), content.get());
  g_mime_text_part_set_charset(part, "utf-8");
  return GMIME_OBJECT(part);
}

// Takes over the caller's references to a and b: the multipart holds its own after the adds, and
// the two unrefs give up the caller's. The caller must not use a or b afterwards, and owns the
// returned object.
GMimeObject* multipart(const char* subtype, GMimeObject* a, GMimeObject* b) {
  GMimeMultipart* mp = g_mime_multipart_new_with_subtype(subtype);
  g_mime_multipart_add(mp, a);
  g_mime_multipart_add(mp, b);
  g_object_unref(a);
  g_object_unref(b);
  return GMIME_OBJECT(mp);
}

constexpr const char* kSubjectNul = "L'objet du message ne doit pas contenir de caractère nul.";
constexpr const char* kAttachmentNul = "Le nom de la pièce jointe ne doit pas contenir de caractère nul.";

GMimeObject* attachment_part(const Attachment& att) {
  std::string lower = att.name;
  // The lambda takes unsigned char because std::tolower is undefined for the negative values that
  // bytes above 127 can have as plain char.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char ch) { return std::tolower(ch); });
  bool pdf = lower.size() >= 4 && lower.compare(lower.size() - 4, 4, ".pdf") == 0;
  GMimePart* part = pdf ? g_mime_part_new_with_type("application", "pdf")
                        : g_mime_part_new_with_type("application", "octet-stream");
  GPtr<GMimeStream> stream(memory_stream(att.bytes.data(), att.bytes.size()));
  GPtr<GMimeDataWrapper> content(g_mime_data_wrapper_new_with_stream(stream.get(), GMIME_CONTENT_ENCODING_DEFAULT));
  g_mime_part_set_content(part, content.get());
  g_mime_object_set_disposition(GMIME_OBJECT(part), GMIME_DISPOSITION_ATTACHMENT);
  g_mime_part_set_filename(part, att.name.c_str());
  g_mime_part_set_content_encoding(part, GMIME_CONTENT_ENCODING_BASE64);
  return GMIME_OBJECT(part);
}

}  // namespace

std::optional<Mailbox> parse_one_mailbox(const std::string& text) {
  init_libraries();
  // c_str() ends at the first NUL, so without this test the parser would ignore whatever follows
  // it.
  if (has_line_break(text) || text.find('\0') != std::string::npos) return std::nullopt;
  GMimeParserOptions* opts = g_mime_parser_options_new();
  g_mime_parser_options_set_address_compliance_mode(opts, GMIME_RFC_COMPLIANCE_STRICT);
  GPtr<InternetAddressList> list(internet_address_list_parse(opts, text.c_str()));
  g_mime_parser_options_free(opts);
  // A semicolon ends a group in the address syntax; a list of two must never
  // pass as one address.
  if (!list || internet_address_list_length(list.get()) != 1 || text.find(';') != std::string::npos)
    return std::nullopt;
  InternetAddress* ia = internet_address_list_get_address(list.get(), 0);
  if (!INTERNET_ADDRESS_IS_MAILBOX(ia)) return std::nullopt;
  auto* mb = INTERNET_ADDRESS_MAILBOX(ia);
  const char* addr = internet_address_mailbox_get_addr(mb);
  const char* idn = internet_address_mailbox_get_idn_addr(mb);
  if (!addr || !idn) return std::nullopt;
  std::string a = addr;
  // The last @ splits the address, since a quoted local part may hold one too. An empty local part
  // or an empty domain is refused.
  auto at = a.rfind('@');
  if (at == std::string::npos || at == 0 || at + 1 == a.size()) return std::nullopt;
  if (a.find_first_of(" \t<>,") != std::string::npos) return std::nullopt;
  // An encoded word belongs in a display name only: as an address it would
  // be sent, undecoded, to a recipient nobody meant.
  if (a.find("=?") != std::string::npos || std::string_view(idn).find("=?") != std::string_view::npos)
    return std::nullopt;
  const char* name = internet_address_get_name(ia);
  return Mailbox{name ? name : "", a, idn};
}

// The quotes keep punctuation inside the name: in "Atelier, Paris" the comma stays part of it,
// where unquoted it would separate two list entries. Double quotes are removed from the name
// beforehand, because one inside would end the quoted text early.
std::string sender_text(const std::string& from, const std::optional<std::string>& from_name) {
  if (!from_name || trim_unicode(*from_name).empty()) return from;
  std::string out = "\"";
  out += clean_display_name(*from_name);
  out += "\" <";
  out += from;
  out += '>';
  return out;
}

CmdResult<std::string> build_email_message(const Mailbox& sender, const Mailbox& recipient,
                                           const std::string& subject, const std::string& body_text,
                                           const std::optional<std::string>& body_html,
                                           const std::optional<Attachment>& attachment) {
  init_libraries();
  // A line break would start a header of its own.
  if (has_line_break(subject)) return fail(std::string("L'objet du message ne doit pas contenir de retour à la ligne."));
  if (attachment && has_line_break(attachment->name))
    return fail(std::string("Le nom de la pièce jointe ne doit pas contenir de retour à la ligne."));
  // The library reads these up to their first NUL: "a.pdf\0.exe" would go as "a.pdf".
  if (subject.find('\0') != std::string::npos) return fail(std::string(kSubjectNul));
  if (attachment && attachment->name.find('\0') != std::string::npos) return fail(std::string(kAttachmentNul));
  GPtr<GMimeMessage> msg(g_mime_message_new(TRUE));
  g_mime_message_add_mailbox(msg.get(), GMIME_ADDRESS_TYPE_FROM, sender.name.c_str(), sender.addr.c_str());
  g_mime_message_add_mailbox(msg.get(), GMIME_ADDRESS_TYPE_TO, recipient.name.c_str(), recipient.addr.c_str());
  g_mime_message_set_subject(msg.get(), subject.c_str(), "utf-8");
  GDateTime* now = g_date_time_new_now_local();
  g_mime_message_set_date(msg.get(), now);
  g_date_time_unref(now);
  // The text after the last @ is the domain. If there were no @, npos + 1 would wrap to 0 and the
  // whole text would be used.
  std::string domain = sender.envelope.substr(sender.envelope.rfind('@') + 1);
  std::unique_ptr<char, GFreeText> id(g_mime_utils_generate_message_id(domain.c_str()));
  g_mime_message_set_message_id(msg.get(), id.get());

  // body is the root of the tree so far, replaced at each step by the part that wraps it. With
  // HTML and an attachment the result is mixed(alternative(plain, html), attachment). Plain text
  // precedes HTML because mail readers prefer the last alternative they can show.
  GMimeObject* body = text_part("plain", body_text);
  if (body_html) body = multipart("alternative", body, text_part("html", *body_html));
  if (attachment) body = multipart("mixed", body, attachment_part(*attachment));
  // Quoted-printable or base64 where needed, so that any server takes it.
  g_mime_object_encode(body, GMIME_ENCODING_CONSTRAINT_7BIT);
  g_mime_message_set_mime_part(msg.get(), body);
  g_object_unref(body);

  GMimeFormatOptions* fmt = g_mime_format_options_new();
  g_mime_format_options_set_newline_format(fmt, GMIME_NEWLINE_FORMAT_DOS);
  g_mime_format_options_set_param_encoding_method(fmt, GMIME_PARAM_ENCODING_METHOD_RFC2231);
  std::unique_ptr<char, GFreeText> text(g_mime_object_to_string(GMIME_OBJECT(msg.get()), fmt));
  g_mime_format_options_free(fmt);
  if (!text) return fail(std::string("Le message n'a pas pu être préparé."));
  return std::string(text.get());
}

CmdResult<std::nullptr_t> send_email(db::DbState& db, const records::EmailInput& in) {
  init_libraries();
  // The stored password is read and decrypted under the lock, which is
  // released before any network work.
  std::string password = in.pass;
  // A password given with the request wins. The stored one, under a key made from the user name,
  // is looked up only when it is empty.
  if (password.empty()) {
    auto stored = read_secret(db, "smtp:" + in.user, kPasswordMissing);
    if (!stored) return fail(std::move(stored).error());
    password = std::move(stored).value();
  }
  // Overwrites the password on every return from here on. wipe is declared after password, so it
  // is destroyed first, while the string still exists. A compiler may drop a plain memset on
  // memory about to be freed, but not OPENSSL_cleanse.
  struct Wipe {
    std::string& s;
    ~Wipe() { OPENSSL_cleanse(s.data(), s.size()); }
  } wipe{password};

  auto sender = parse_one_mailbox(sender_text(in.from, in.from_name));
  if (!sender)
    return fail("Adresse d'expediteur invalide : « " + in.from + " ». Verifiez-la dans Parametres -> E-mail.");
  auto recipient = parse_one_mailbox(in.to);
  if (!recipient)
    return fail("Adresse du destinataire invalide : « " + in.to +
                " ». Saisissez une seule adresse, sans virgule ni point-virgule.");

  std::optional<Attachment> attachment;
  // Both fields are needed for an attachment. The name is checked before the file is read, so a
  // name that build_email_message would refuse costs no reading.
  if (in.attachment_path && in.attachment_name) {
    if (has_line_break(*in.attachment_name))
      return fail(std::string("Le nom de la pièce jointe ne doit pas contenir de retour à la ligne."));
    if (in.attachment_name->find('\0') != std::string::npos) return fail(std::string(kAttachmentNul));
    auto bytes = read_file(*in.attachment_path);
    if (!bytes) return fail(std::move(bytes).error());
    attachment = Attachment{*in.attachment_name, std::move(bytes).value()};
  }
  auto message = build_email_message(*sender, *recipient, in.subject, in.body_text, in.body_html, attachment);
  if (!message) return fail(std::move(message).error());
  return transmit(in, password, *sender, *recipient, message.value());
}

}  // namespace calvorin::commands
