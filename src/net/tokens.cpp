/*
 * Makes random tokens and UUIDs from OpenSSL's generator, converts bytes to and from Base64, and
 * computes SHA-256. Tokens and UUIDs both start from uuid_bytes(), and the two Base64 forms share
 * encode(), differing only in alphabet and padding. Nothing is kept between calls.
 */
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdio>
#include <stdexcept>

#include "net/net.h"

namespace calvorin::net {
namespace {

std::string random_bytes(size_t n) {
  std::string out(n, '\0');
  // RAND_bytes returns 1 only on success; throwing keeps predictable bytes from ever becoming a
  // token.
  if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n)) != 1)
    throw std::runtime_error("RAND_bytes failed");
  return out;
}

// 16 random bytes with the version-4 and variant bits set.
std::string uuid_bytes() {
  std::string b = random_bytes(16);
  // The high half of byte 6 becomes 4 (0xab gives 0x4b) and the top two bits of byte 8 become 10
  // (0xff gives 0xbf). That leaves 122 random bits per UUID and 244 per token.
  b[6] = static_cast<char>((b[6] & 0x0f) | 0x40);
  b[8] = static_cast<char>((b[8] & 0x3f) | 0x80);
  return b;
}

const char* kStd = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const char* kUrl = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string encode(std::string_view bytes, const char* alphabet, bool pad) {
  std::string out;
  // Rounds up to whole groups: 32 bytes reserve 44 characters, of which an unpadded token uses 43.
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    // The unsigned casts matter: a byte of 0x80 or more could otherwise be sign-extended and spoil
    // the other bits of the group.
    unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                 static_cast<unsigned char>(bytes[i + 2]);
    out.push_back(alphabet[(v >> 18) & 63]);
    out.push_back(alphabet[(v >> 12) & 63]);
    out.push_back(alphabet[(v >> 6) & 63]);
    out.push_back(alphabet[v & 63]);
  }
  size_t rest = bytes.size() - i;
  // One byte left gives two characters, two bytes give three: "M" becomes "TQ==" and "Ma" becomes
  // "TWE=" when padded.
  if (rest > 0) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out.push_back(alphabet[(v >> 18) & 63]);
    out.push_back(alphabet[(v >> 12) & 63]);
    if (rest == 2) out.push_back(alphabet[(v >> 6) & 63]);
    if (pad) out.append(rest == 1 ? "==" : "=");
  }
  return out;
}

}  // namespace

std::string random_token() { return base64url_encode(uuid_bytes() + uuid_bytes()); }

std::string uuid_v4() {
  std::string b = uuid_bytes();
  std::string out;
  char hex[3];
  for (size_t i = 0; i < 16; ++i) {
    // Dashes before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 grouping.
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(b[i]));
    out += hex;
  }
  return out;
}

std::string base64url_encode(std::string_view bytes) { return encode(bytes, kUrl, false); }
std::string base64_encode(std::string_view bytes) { return encode(bytes, kStd, true); }

std::optional<std::string> base64_decode(std::string_view text) {
  while (!text.empty() && text.back() == '=') text.remove_suffix(1);
  // A single leftover character holds 6 bits, too few for a byte.
  if (text.size() % 4 == 1) return std::nullopt;
  std::string out;
  out.reserve(text.size() * 3 / 4);
  unsigned acc = 0;
  int bits = 0;
  for (char ch : text) {
    int v;
    if (ch >= 'A' && ch <= 'Z') v = ch - 'A';
    else if (ch >= 'a' && ch <= 'z') v = ch - 'a' + 26;
    else if (ch >= '0' && ch <= '9') v = ch - '0' + 52;
    else if (ch == '+' || ch == '-') v = 62;
    else if (ch == '/' || ch == '_') v = 63;
    else return std::nullopt;
    // Only the low `bits` bits of acc are still pending; older ones shift out of the unsigned
    // value. "TQ" gives 19 * 64 + 16 = 1232 with 12 bits, and 1232 >> 4 is 77, "M"; the last 4
    // bits are ignored.
    acc = (acc << 6) | static_cast<unsigned>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xff));
    }
  }
  return out;
}

std::string sha256(std::string_view bytes) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), md, &len, EVP_sha256(), nullptr);
  return std::string(reinterpret_cast<char*>(md), len);
}

}  // namespace calvorin::net
