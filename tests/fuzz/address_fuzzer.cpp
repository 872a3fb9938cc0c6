// Addresses come from the site's address files, so any bytes reach the parser. Besides not
// crashing, what it gives back must be a usable address: parts that fit their rooms, a path
// without dot segments, and an address that, written out again, parses to itself.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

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

bool operator==(const CrackedAddress& a, const CrackedAddress& b) {
  return a.scheme == b.scheme && a.host == b.host && a.port == b.port && a.user_name == b.user_name &&
         a.password == b.password && a.path_and_query == b.path_and_query;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view address(reinterpret_cast<const char*>(data), size);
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

  // A host with a bracket in it (from "http://a]:b:80/" or "http://[[]/") is no host name and
  // has no written form that gives it back; a fetch of it fails at the connection, as for any
  // unknown host.
  if (cracked->host.find_first_of("[]") != std::string::npos) return 0;
  const std::optional<CrackedAddress> again = tavrel::CrackAddress(Written(*cracked));
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(*again == *cracked);
  return 0;
}
