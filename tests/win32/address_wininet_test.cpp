// The address parser that the shared fetch policy uses, held against WinINet's own
// canonicaliser and cracker (InternetCanonicalizeUrlA with ICU_NO_ENCODE, then
// InternetCrackUrlA), so the Windows program requests what WinINet would have requested.

#include <windows.h>
#include <wininet.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "remote/address.h"

namespace tavrel {
namespace {

std::optional<CrackedAddress> CrackWithWinInet(const std::string& address) {
  std::vector<char> canonical(2084);
  DWORD size = static_cast<DWORD>(canonical.size());
  if (!InternetCanonicalizeUrlA(address.c_str(), canonical.data(), &size, ICU_NO_ENCODE)) {
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return std::nullopt;
    canonical.resize(size + 1);
    size = static_cast<DWORD>(canonical.size());
    if (!InternetCanonicalizeUrlA(address.c_str(), canonical.data(), &size, ICU_NO_ENCODE)) return std::nullopt;
  }
  char scheme[32] = {}, host[INTERNET_MAX_HOST_NAME_LENGTH] = {}, user[INTERNET_MAX_USER_NAME_LENGTH] = {},
       password[INTERNET_MAX_PASSWORD_LENGTH] = {}, path[INTERNET_MAX_PATH_LENGTH] = {},
       extra[INTERNET_MAX_PATH_LENGTH] = {};
  URL_COMPONENTSA parts{};
  parts.dwStructSize = sizeof(parts);
  parts.lpszScheme = scheme;
  parts.dwSchemeLength = sizeof(scheme);
  parts.lpszHostName = host;
  parts.dwHostNameLength = sizeof(host);
  parts.lpszUserName = user;
  parts.dwUserNameLength = sizeof(user);
  parts.lpszPassword = password;
  parts.dwPasswordLength = sizeof(password);
  parts.lpszUrlPath = path;
  parts.dwUrlPathLength = sizeof(path);
  parts.lpszExtraInfo = extra;
  parts.dwExtraInfoLength = sizeof(extra);
  if (!InternetCrackUrlA(canonical.data(), 0, 0, &parts)) return std::nullopt;
  CrackedAddress result;
  if (parts.nScheme == INTERNET_SCHEME_HTTP) {
    result.scheme = Scheme::Http;
  } else if (parts.nScheme == INTERNET_SCHEME_HTTPS) {
    result.scheme = Scheme::Https;
  } else {
    return std::nullopt;
  }
  result.host = host;
  result.port = parts.nPort;
  result.user_name = user;
  result.password = password;
  result.path_and_query = std::string(path) + extra;
  result.path_and_query = result.path_and_query.substr(0, result.path_and_query.find('#'));
  if (result.path_and_query.empty()) result.path_and_query = "/";
  return result;
}

std::string Describe(const std::optional<CrackedAddress>& a) {
  if (!a) return "(does not parse)";
  return std::string(a->scheme == Scheme::Https ? "https" : "http") + " host=" + a->host +
         " port=" + std::to_string(a->port) + " user=" + a->user_name + " password=" + a->password +
         " path=" + a->path_and_query;
}

// Addresses of the kinds the site's fixed addresses and paths take, and the usual ways such
// an address goes wrong.
TEST(CrackAddressAgainstWinInet, AgreesOnEveryAddressOfTheTable) {
  const std::string addresses[] = {
      "http://site.test/eyy/biaoti.txt",
      "https://site.test/eyy/11.txt",
      "http://Site.Test:8080/a?b=1",
      "https://site.test:8443/",
      "http://site.test",
      "http://site.test/eyy/11.txt#top",
      "http://site.test/a?x=1#frag",
      "http://site.test/a/./b/../c",
      "http://site.test/a/b/..",
      "http://site.test/a%20b/%2e%2e/c",
      "http://user:pw@site.test/s",
      "http://user@site.test:81/s",
      "http://127.0.0.1:18480/eyy/gonggao.txt",
      "http://127.0.0.1:65535/",
      "http://site.test/" + std::string(1500, 'p'),
      "site.test/eyy/11.txt",
      "ftp://site.test/file",
      "file:///c:/windows/win.ini",
  };
  // Where Wine's WinINet and the shared parser part, the shared one is kept, on purpose:
  // - "http://site.test/a/." Wine leaves the last "." in place; RFC 3986 (and the parser)
  //   resolve it to "/a/".
  // - "http://site.test/\xb1\xea.txt" Wine drops the last byte of a path with GBK characters
  //   (it counts characters where it means bytes); the parser keeps every byte.
  // - "http://" Wine cracks it into an empty host, which no connection can be opened to; the
  //   parser refuses it at once. Either way nothing is fetched.
  // - "http://[[]/", "http://[]/", "http://[site.test]/", "http://site[1].test/": Wine takes
  //   any bytes as the host, brackets included; the parser takes brackets only around an IPv6
  //   literal, which it hands on without them ("http://[::1]:8080/" gives host "::1", Wine's
  //   "[::1]").
  for (const std::string& address : addresses) {
    SCOPED_TRACE(address.substr(0, 80));
    EXPECT_EQ(Describe(CrackAddress(address)), Describe(CrackWithWinInet(address)));
  }
}

}  // namespace
}  // namespace tavrel
