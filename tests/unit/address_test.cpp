#include "remote/address.h"

#include <gtest/gtest.h>

#include <string>

namespace tavrel {
namespace {

struct AddressCase {
  std::string address;
  bool parses;
  Scheme scheme = Scheme::Http;
  std::string host = {};
  int port = 0;
  std::string user = {};
  std::string password = {};
  std::string path = {};
};

const std::string kLongHost(255, 'h');
const std::string kTooLongHost(256, 'h');
const std::string kLongPath = "/" + std::string(2046, 'p');
const std::string kTooLongPath = "/" + std::string(2047, 'p');

// clang-format off
const AddressCase kCases[] = {
    // address                                          parses scheme         host         port  user  password path
    {"http://site.test/eyy/biaoti.txt",                 true,  Scheme::Http,  "site.test", 80,   "",   "",      "/eyy/biaoti.txt"},
    {"https://site.test/eyy/11.txt",                    true,  Scheme::Https, "site.test", 443,  "",   "",      "/eyy/11.txt"},
    {"HTTP://Site.Test:8080/a?b=1",                     true,  Scheme::Http,  "Site.Test", 8080, "",   "",      "/a?b=1"},
    {"https://site.test:8443/",                         true,  Scheme::Https, "site.test", 8443, "",   "",      "/"},
    {"http://site.test",                                true,  Scheme::Http,  "site.test", 80,   "",   "",      "/"},
    {"http://site.test?q",                              true,  Scheme::Http,  "site.test", 80,   "",   "",      "/?q"},
    {"http://site.test:/x",                             true,  Scheme::Http,  "site.test", 80,   "",   "",      "/x"},
    {"http://site.test/eyy/11.txt#top",                 true,  Scheme::Http,  "site.test", 80,   "",   "",      "/eyy/11.txt"},
    {"http://site.test/a?x=1#frag?y",                   true,  Scheme::Http,  "site.test", 80,   "",   "",      "/a?x=1"},
    {"http://site.test#only",                           true,  Scheme::Http,  "site.test", 80,   "",   "",      "/"},
    {"http://site.test/a/./b/../c",                     true,  Scheme::Http,  "site.test", 80,   "",   "",      "/a/c"},
    {"http://site.test/a/b/..",                         true,  Scheme::Http,  "site.test", 80,   "",   "",      "/a/"},
    {"http://site.test/../../x",                        true,  Scheme::Http,  "site.test", 80,   "",   "",      "/x"},
    {"http://site.test/a/.",                            true,  Scheme::Http,  "site.test", 80,   "",   "",      "/a/"},
    {"http://site.test/a?p=/../b",                      true,  Scheme::Http,  "site.test", 80,   "",   "",      "/a?p=/../b"},
    // Nothing is encoded or decoded.
    {"http://site.test/%2e%2e/a%20b/\xb1\xea",          true,  Scheme::Http,  "site.test", 80,   "",   "",      "/%2e%2e/a%20b/\xb1\xea"},
    {"http://user:pw@site.test/s",                      true,  Scheme::Http,  "site.test", 80,   "user", "pw",  "/s"},
    {"http://user@site.test:81/s",                      true,  Scheme::Http,  "site.test", 81,   "user", "",    "/s"},
    {"http://us:p:w@h@site.test/",                      true,  Scheme::Http,  "site.test", 80,   "us", "p:w@h", "/"},
    {"http://[::1]:8080/v6",                            true,  Scheme::Http,  "::1",       8080, "",   "",      "/v6"},
    {"https://[2001:DB8::a:1]/",                        true,  Scheme::Https, "2001:DB8::a:1", 443, "", "",     "/"},
    {"http://[1:2:3:4:5:6:7:8]/",                       true,  Scheme::Http,  "1:2:3:4:5:6:7:8", 80, "", "",    "/"},
    {"http://[::ffff:127.0.0.1]/",                      true,  Scheme::Http,  "::ffff:127.0.0.1", 80, "", "",   "/"},
    {"http://[1:2:3:4:5:6:7::]/",                       true,  Scheme::Http,  "1:2:3:4:5:6:7::", 80, "", "",    "/"},
    {"http://[::]/",                                    true,  Scheme::Http,  "::",        80,   "",   "",      "/"},
    {"http://127.0.0.1:65535/",                         true,  Scheme::Http,  "127.0.0.1", 65535, "",  "",      "/"},
    {"http://" + kLongHost + "/",                       true,  Scheme::Http,  kLongHost,   80,   "",   "",      "/"},
    {"http://h" + kLongPath,                            true,  Scheme::Http,  "h",         80,   "",   "",      kLongPath},
    {"http://" + std::string(127, 'u') + ":" + std::string(127, 'p') + "@h/", true, Scheme::Http, "h", 80,
     std::string(127, 'u'), std::string(127, 'p'), "/"},

    {"",                                                false},
    {"site.test/eyy/11.txt",                            false},
    {"//site.test/x",                                   false},
    {"127.0.0.1:8080/eyy/11.txt",                       false},
    {"ftp://site.test/file",                            false},
    {"file:///etc/passwd",                              false},
    {"javascript:alert(1)",                             false},
    {"httpx://site.test/",                              false},
    {"http:/site.test/",                                false},
    {"http://",                                         false},
    {"http:///path",                                    false},
    {"http://:80/",                                     false},
    {"http://site.test:0/",                             false},
    {"http://site.test:65536/",                         false},
    {"http://site.test:8o/",                            false},
    {"http://si te.test/",                              false},
    {"http://[::1/",                                    false},
    // Brackets only around an IPv6 literal, and nowhere else in a host.
    {"http://[[]/",                                     false},
    {"http://[]/",                                      false},
    {"http://[site.test]/",                             false},
    {"http://[::1]]/",                                  false},
    {"http://[[::1]]/",                                 false},
    {"http://[::1%25eth0]/",                            false},
    {"http://[1:2:3:4:5:6:7:8:9]/",                     false},
    {"http://[1:2:3:4:5:6:7]/",                         false},
    {"http://[1::2::3]/",                               false},
    {"http://[12345::]/",                               false},
    {"http://[::1.2.3.256]/",                           false},
    {"http://[::1.2.3]/",                               false},
    {"http://[1.2.3.4::]/",                             false},
    {"http://[:1::]/",                                  false},
    {"http://[::1:]/",                                  false},
    {"http://site[1].test/",                            false},
    {"http://site.test]/",                              false},
    {"http://a]b@site.test:80]/",                       false},
    {"http://a]:b:80/",                                 false},
    {"http://user:s@has:opst.test:82/p",                false},
    {"http://" + kTooLongHost + "/",                    false},
    {"http://h" + kTooLongPath,                         false},
    {"http://" + std::string(128, 'u') + "@h/",         false},
    {"http://u:" + std::string(128, 'p') + "@h/",       false},
};
// clang-format on

TEST(CrackAddress, SplitsCanonicalisesAndRefuses) {
  for (const AddressCase& c : kCases) {
    SCOPED_TRACE(c.address.size() > 80 ? c.address.substr(0, 80) + "..." : c.address);
    std::optional<CrackedAddress> cracked = CrackAddress(c.address);
    ASSERT_EQ(cracked.has_value(), c.parses);
    if (!cracked) continue;
    EXPECT_EQ(cracked->scheme, c.scheme);
    EXPECT_EQ(cracked->host, c.host);
    EXPECT_EQ(cracked->port, c.port);
    EXPECT_EQ(cracked->user_name, c.user);
    EXPECT_EQ(cracked->password, c.password);
    EXPECT_EQ(cracked->path_and_query, c.path);
  }
}

}  // namespace
}  // namespace tavrel
