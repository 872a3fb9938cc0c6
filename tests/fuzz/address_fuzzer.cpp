// Addresses come from the site's address files, so any bytes reach the parser. Besides not
// crashing, what it gives back must be a usable address: parts that fit their rooms, a path
// without dot segments, and an address that, written out again, parses to itself. The same
// bytes go through the check of what the embedded browser may be handed, which must let
// through exactly the texts that the engine would read as http or https.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "actions/web_address.h"
#include "fuzz_check.h"
#include "remote/address.h"

namespace {

using tavrel::CrackedAddress;

std::string Written(const CrackedAddress& a) {
  std::string url = a.scheme == tavrel::Scheme::Https ? "https://" : "http://";
  if (!a.user_name.empty() || !a.password.empty()) url += a.user_name + ":" + a.password + "@";
  url += a.host.find(':') != std::string::npos ? "[" + a.host + "]" : a.host;
  url += ":" + std::to_string(a.port);
  url += a.path_and_query;
  return url;
}

bool HasDotSegment(std::string_view path) {
  path = path.substr(0, path.find('?'));
  std::size_t start = 1;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view segment = path.substr(start, end - start);
    if (segment == "." || segment == "..") return true;
    start = end + 1;
  }
  return false;
}

// How the engine reads the start of an address: leading spaces and control bytes dropped, tabs
// and line breaks anywhere ignored, the scheme in any case.
bool EngineReadsAsWebAddress(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && static_cast<unsigned char>(text[at]) <= 0x20) ++at;
  std::string start;
  for (; at < text.size() && start.size() < 6; ++at) {
    const char c = text[at];
    if (c == '\t' || c == '\n' || c == '\r') continue;
    start += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  return start.starts_with("http:") || start.starts_with("https:");
}

bool operator==(const CrackedAddress& a, const CrackedAddress& b) {
  return a.scheme == b.scheme && a.host == b.host && a.port == b.port && a.user_name == b.user_name &&
         a.password == b.password && a.path_and_query == b.path_and_query;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view address(reinterpret_cast<const char*>(data), size);
  FUZZ_CHECK(tavrel::IsWebAddressForBrowser(address) == EngineReadsAsWebAddress(address));

  const std::optional<CrackedAddress> cracked = tavrel::CrackAddress(address);
  if (!cracked) return 0;

  FUZZ_CHECK(!cracked->host.empty() && cracked->host.size() < tavrel::kMaxHostNameLength);
  FUZZ_CHECK(cracked->user_name.size() < tavrel::kMaxUserNameLength);
  FUZZ_CHECK(cracked->password.size() < tavrel::kMaxPasswordLength);
  FUZZ_CHECK(cracked->path_and_query.size() < tavrel::kMaxPathLength);
  FUZZ_CHECK(cracked->port != 0);
  FUZZ_CHECK(!cracked->path_and_query.empty() && cracked->path_and_query.front() == '/');
  FUZZ_CHECK(cracked->path_and_query.find('#') == std::string::npos);
  FUZZ_CHECK(!HasDotSegment(cracked->path_and_query));

  // Brackets only ever come around an IPv6 literal, so every host has a written form.
  FUZZ_CHECK(cracked->host.find_first_of("[]") == std::string::npos);
  const std::optional<CrackedAddress> again = tavrel::CrackAddress(Written(*cracked));
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(*again == *cracked);
  return 0;
}
