#pragma once
// Random identities of the export: UUID version 4 from system random bytes.
#include <string>

namespace calvorin::pdf {

// Hyphenated lowercase form, 36 characters.
std::string uuid_v4();
// The same without hyphens, 32 characters.
std::string simple_form(const std::string& uuid);
// A fresh identity in its simple form.
std::string simple_uuid();

}  // namespace calvorin::pdf
