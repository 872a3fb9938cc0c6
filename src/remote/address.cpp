#include "remote/address.h"

#include <cctype>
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
  } else if (std::size_t port_colon = host.rfind(':'); port_colon != std::string_view::npos) {
    port_text = host.substr(port_colon + 1);
    host = host.substr(0, port_colon);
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
