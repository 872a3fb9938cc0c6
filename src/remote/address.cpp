#include "remote/address.h"

#include <cctype>
#include <optional>
#include <vector>

namespace tavrel {
namespace {

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// A part fits when it and its terminating zero fit the room.
bool Fits(std::string_view part, std::size_t room) { return part.size() < room; }

bool IsControlOrSpace(char c) {
  auto byte = static_cast<unsigned char>(c);
  return byte <= 0x20 || byte == 0x7f;
}

// Resolves "." and ".." segments the way a browser does (a ".." above the root stays at the
// root). Nothing is encoded or decoded: the bytes of the other segments pass unchanged.
std::string RemoveDotSegments(std::string_view path) {
  std::vector<std::string_view> segments;
  // The path always starts with "/"; split what follows it.
  std::size_t start = 1;
  bool ends_in_directory = false;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view segment = path.substr(start, end - start);
    bool last = end == path.size();
    if (segment == ".") {
      ends_in_directory = last;
    } else if (segment == "..") {
      if (!segments.empty()) segments.pop_back();
      ends_in_directory = last;
    } else {
      segments.push_back(segment);
      ends_in_directory = false;
    }
    start = end + 1;
  }
  std::string out;
  for (std::string_view segment : segments) {
    out += '/';
    out += segment;
  }
  if (ends_in_directory || out.empty()) out += '/';
  return out;
}

std::optional<std::uint16_t> ParsePort(std::string_view text, std::uint16_t default_port) {
  if (text.empty()) return default_port;
  if (text.size() > 5) return std::nullopt;
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value == 0 || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

bool IsHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// A dotted IPv4 address of four decimal numbers 0-255, as the end of an IPv6 literal may be.
bool IsDottedIpv4(std::string_view text) {
  int parts = 0;
  while (true) {
    std::size_t digits = 0;
    unsigned value = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
      value = value * 10 + static_cast<unsigned>(text[digits] - '0');
      if (++digits > 3) return false;
    }
    if (digits == 0 || value > 255 || (digits > 1 && text[0] == '0')) return false;
    ++parts;
    text.remove_prefix(digits);
    if (text.empty()) return parts == 4;
    if (text.front() != '.' || parts == 4) return false;
    text.remove_prefix(1);
  }
}

// An IPv6 address as written between the brackets of an address (RFC 3986 IPv6address): eight
// groups of one to four hex digits, the last two of which may be a dotted IPv4 address, and one
// "::" standing for one or more zero groups.
bool IsIpv6Literal(std::string_view text) {
  const std::size_t gap = text.find("::");
  if (gap != std::string_view::npos && text.find("::", gap + 1) != std::string_view::npos) return false;
  // Counts the groups of one side of the gap; nothing when a group is malformed.
  auto count_groups = [](std::string_view side, bool may_end_in_ipv4) -> std::optional<int> {
    if (side.empty()) return 0;
    int groups = 0;
    while (true) {
      const std::size_t colon = side.find(':');
      const std::string_view group = side.substr(0, colon);
      if (colon == std::string_view::npos && may_end_in_ipv4 && group.find('.') != std::string_view::npos) {
        if (!IsDottedIpv4(group)) return std::nullopt;
        return groups + 2;
      }
      if (group.empty() || group.size() > 4) return std::nullopt;
      for (char c : group) {
        if (!IsHexDigit(c)) return std::nullopt;
      }
      ++groups;
      if (colon == std::string_view::npos) return groups;
      side.remove_prefix(colon + 1);
    }
  };
  if (gap == std::string_view::npos) {
    const std::optional<int> groups = count_groups(text, true);
    return groups && *groups == 8;
  }
  const std::optional<int> before = count_groups(text.substr(0, gap), false);
  const std::optional<int> after = count_groups(text.substr(gap + 2), true);
  return before && after && *before + *after <= 7;
}

}  // namespace

std::optional<CrackedAddress> CrackAddress(std::string_view address) {
  CrackedAddress cracked;

  std::size_t colon = address.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  std::string_view scheme = address.substr(0, colon);
  if (EqualsIgnoringCase(scheme, "http")) {
    cracked.scheme = Scheme::Http;
  } else if (EqualsIgnoringCase(scheme, "https")) {
    cracked.scheme = Scheme::Https;
  } else {
    return std::nullopt;
  }
  std::string_view rest = address.substr(colon + 1);
  if (rest.substr(0, 2) != "//") return std::nullopt;
  rest.remove_prefix(2);

  // A fragment is never sent, so it goes first; the authority ends at the path or the query.
  rest = rest.substr(0, rest.find('#'));
  std::size_t authority_end = rest.find_first_of("/?");
  std::string_view authority = rest.substr(0, authority_end);
  std::string_view path_and_query = authority_end == std::string_view::npos ? "" : rest.substr(authority_end);

  if (std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    std::string_view user_info = authority.substr(0, at);
    authority.remove_prefix(at + 1);
    std::size_t separator = user_info.find(':');
    std::string_view user = user_info.substr(0, separator);
    std::string_view password = separator == std::string_view::npos ? "" : user_info.substr(separator + 1);
    if (!Fits(user, kMaxUserNameLength) || !Fits(password, kMaxPasswordLength)) return std::nullopt;
    cracked.user_name = user;
    cracked.password = password;
  }

  std::string_view host = authority;
  std::string_view port_text;
  if (!host.empty() && host.front() == '[') {
    std::size_t close = host.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    std::string_view after = host.substr(close + 1);
    if (!after.empty() && after.front() != ':') return std::nullopt;
    if (!after.empty()) port_text = after.substr(1);
    host = host.substr(1, close - 1);
    // Brackets hold an IPv6 literal and nothing else ("http://[[]/" names no host).
    if (!IsIpv6Literal(host)) return std::nullopt;
  } else if (std::size_t port_colon = host.rfind(':'); port_colon != std::string_view::npos) {
    port_text = host.substr(port_colon + 1);
    host = host.substr(0, port_colon);
    // Outside brackets a host is a name or an IPv4 address: no colon, no bracket.
    if (host.find_first_of(":[]") != std::string_view::npos) return std::nullopt;
  } else if (host.find_first_of("[]") != std::string_view::npos) {
    return std::nullopt;
  }
  if (host.empty() || !Fits(host, kMaxHostNameLength)) return std::nullopt;
  for (char c : host) {
    if (IsControlOrSpace(c) || c == '/' || c == '\\' || c == '@') return std::nullopt;
  }
  std::optional<std::uint16_t> port = ParsePort(port_text, cracked.scheme == Scheme::Https ? 443 : 80);
  if (!port) return std::nullopt;
  cracked.host = host;
  cracked.port = *port;

  // Dot segments belong to the path only; a query keeps its bytes as written.
  std::size_t query_start = path_and_query.find('?');
  std::string_view path = path_and_query.substr(0, query_start);
  std::string_view query = query_start == std::string_view::npos ? "" : path_and_query.substr(query_start);
  std::string canonical = path.empty() ? std::string("/") : RemoveDotSegments(path);
  canonical += query;
  if (!Fits(canonical, kMaxPathLength)) return std::nullopt;
  cracked.path_and_query = std::move(canonical);
  return cracked;
}

}  // namespace tavrel
