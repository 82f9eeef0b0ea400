/*
 * Makes random version 4 UUIDs from the kernel's random source, and derives the short form by
 * dropping the hyphens from the long one.
 */
#include "pdf_webview2/identity.h"

#include <sys/random.h>

#include <random>

namespace calvorin::pdf {

std::string uuid_v4() {
  unsigned char b[16];
  std::size_t got = 0;
  while (got < sizeof b) {
    // A call may give fewer bytes than asked, so the loop gathers them. On an error the fallback
    // below draws all 16 again.
    ssize_t n = ::getrandom(b + got, sizeof b - got, 0);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got < sizeof b) {
    std::random_device rd;
    for (auto& c : b) c = static_cast<unsigned char>(rd());
  }
  // Sets version 4 and the standard variant: bytes of 0xFF become 0x4F and 0xBF.
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  static const char hex[] = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 16; ++i) {
    // Hyphens before these bytes give groups of 8, 4, 4, 4 and 12 digits.
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += hex[b[i] >> 4];
    out += hex[b[i] & 0x0F];
  }
  return out;
}

std::string simple_form(const std::string& uuid) {
  std::string out;
  for (char c : uuid)
    if (c != '-') out += c;
  return out;
}

std::string simple_uuid() { return simple_form(uuid_v4()); }

}  // namespace calvorin::pdf
