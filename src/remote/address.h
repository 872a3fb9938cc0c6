#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavrel {

// Room for each part of an address, as the Windows address parser gives it. The room holds the
// terminating zero too, so the longest host name is 255 characters, and so on.
inline constexpr std::size_t kMaxHostNameLength = 256;
inline constexpr std::size_t kMaxPathLength = 2048;
inline constexpr std::size_t kMaxUserNameLength = 128;
inline constexpr std::size_t kMaxPasswordLength = 128;

enum class Scheme { Http, Https };

struct CrackedAddress {
  Scheme scheme = Scheme::Http;
  std::string host;
  std::uint16_t port = 0;      // the written port, else 80 or 443
  std::string user_name;       // empty when the address has none
  std::string password;        // empty when the address has none
  std::string path_and_query;  // canonical, fragment removed, "/" when the address has none
};

// Resolves "." and ".." segments of the path without percent-encoding or decoding anything,
// then splits the address. Nothing when it does not parse, a part is too long, or the scheme
// is neither http nor https.
std::optional<CrackedAddress> CrackAddress(std::string_view address);

}  // namespace tavrel
