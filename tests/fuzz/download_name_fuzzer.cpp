// A download's suggested name is the server's text. The cleaned name must be a plain file name
// in Downloads: one path element, valid UTF-8, no control characters, nothing hidden, short
// enough to take a number and a ".part" suffix, and stable when cleaned again.

#include <glib.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/downloads/download_names_gtk.h"
#include "fuzz_check.h"

namespace {

bool HasControlCharacter(const std::string& name) {
  for (const gchar* p = name.c_str(); *p != '\0'; p = g_utf8_next_char(p)) {
    const gunichar c = g_utf8_get_char(p);
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
  }
  return false;
}

bool TrimmedAtEdge(char c) { return c == '.' || c == ' '; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view suggested(reinterpret_cast<const char*>(data), size);
  const std::string name = tavrel::CleanDownloadName(suggested);

  FUZZ_CHECK(!name.empty());
  FUZZ_CHECK(name.size() <= 200);
  FUZZ_CHECK(g_utf8_validate(name.data(), static_cast<gssize>(name.size()), nullptr));
  FUZZ_CHECK(name.find_first_of("/\\") == std::string::npos);
  FUZZ_CHECK(name.find('\0') == std::string::npos);
  FUZZ_CHECK(!HasControlCharacter(name));
  FUZZ_CHECK(!TrimmedAtEdge(name.front()) && !TrimmedAtEdge(name.back()));
  FUZZ_CHECK(tavrel::CleanDownloadName(name) == name);

  const std::string numbered = tavrel::NumberedName(name, 9999);
  FUZZ_CHECK(numbered.size() + 5 < 255);
  FUZZ_CHECK(numbered.find('/') == std::string::npos);
  return 0;
}
