// The operators' diagnostic channel: the line that each read writes, provoked by real server
// faults against the real fetch in a process of its own (tavrel_fetch_probe), and nothing at
// all without TAVREL_DEBUG.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "base/diagnostics.h"
#include "fetch_probe_run.h"
#include "remote/remote_text.h"
#include "site_server.h"

namespace tavrel {
namespace {

using namespace std::chrono_literals;
using testsupport::Answer;
using testsupport::ContentLength;
using testsupport::Cut;
using testsupport::Listener;
using testsupport::SiteServer;
using testsupport::SiteServerOptions;

TEST(DiagnosticsTest, RedactsThePasswordOfAnAddress) {
  const std::pair<const char*, const char*> cases[] = {
      {"http://user:secret@site.test/eyy/11.txt", "http://user:***@site.test/eyy/11.txt"},
      {"https://user:p@ss@site.test:8443/x?y=1", "https://user:***@site.test:8443/x?y=1"},
      {"http://user:secret@site.test", "http://user:***@site.test"},
      {"http://:secret@site.test/", "http://:***@site.test/"},
      {"http://user@site.test/", "http://user@site.test/"},
      {"http://site.test/a:b@c", "http://site.test/a:b@c"},
      {"http://site.test/?u=a:b@c", "http://site.test/?u=a:b@c"},
      // The spellings a browser also logs in with: any run of '/' and '\' after the scheme.
      {"http:u:s3cr3t@host/", "http:u:***@host/"},
      {"http:\\\\u:s3cr3t@host/", "http:\\\\u:***@host/"},
      {"http:/u:s3cr3t@host/", "http:/u:***@host/"},
      {"HTTPS:///\\u:s3cr3t@host/", "HTTPS:///\\u:***@host/"},
      {" http://u:s3cr3t@host/", " http://u:***@host/"},
      {"ht\ttp://u:s3cr3t@host/", "ht\ttp://u:***@host/"},
      {"http:/\n/u:s3cr3t@host/", "http:/\n/u:***@host/"},
      // A backslash ends the authority of such a scheme: the rest is path.
      {"http://host\\u:s3cr3t@x/", "http://host\\u:s3cr3t@x/"},
      // Other schemes have an authority only after "//".
      {"foo://u:s3cr3t@host/", "foo://u:***@host/"},
      {"foo:u:s3cr3t@host/", "foo:u:s3cr3t@host/"},
      {"mailto:u:s3cr3t@host", "mailto:u:s3cr3t@host"},
      {"site.test/eyy/11.txt", "site.test/eyy/11.txt"},
      {"", ""},
  };
  for (const auto& [address, shown] : cases) EXPECT_EQ(RedactAddress(address), shown) << address;
}

TEST(DiagnosticsTest, QuotesAnyTextOnOneLine) {
  EXPECT_EQ(QuoteForDiagnostics("HTTP/1.0 200 OK"), "\"HTTP/1.0 200 OK\"");
  EXPECT_EQ(QuoteForDiagnostics("a\"b\\c\r\n\x01\x7f\xd3\xb0"), "\"a\\\"b\\\\c\\x0d\\x0a\\x01\\x7f\xd3\xb0\"");
  EXPECT_EQ(QuoteForDiagnostics(std::string(300, 'x'), 4), "\"xxxx\" (and 296 bytes more)");
}

// C0, DEL and C1 (raw 0x80..0x9F and U+0080..U+009F in UTF-8) are escaped, each byte of them;
// any other UTF-8 character and any other byte passes as it is.
TEST(DiagnosticsTest, EscapesEveryControlCharacterByItsBytes) {
  // clang-format off
  const std::pair<std::string, std::string> cases[] = {
      {"a\x1b[2Jb", "a\\x1b[2Jb"},
      {"\x9b" "2J", "\\x9b2J"},
      {"\xc2\x9b" "2J", "\\xc2\\x9b2J"},
      {"\xc2\x9d" "0;title\x07", "\\xc2\\x9d0;title\\x07"},
      {"\xc2\x80|\xc2\x9f|\xc2\xa0", "\\xc2\\x80|\\xc2\\x9f|\xc2\xa0"},
      {"\x7f\x80\x9f\xa0", "\\x7f\\x80\\x9f\xa0"},
      {"\xe6\x8c\x89\xe9\x92\xae" "1", "\xe6\x8c\x89\xe9\x92\xae" "1"},  // UTF-8 "按钮1", continuation bytes 0x8C..
      {"\xe6\x8c", "\xe6\\x8c"},                                      // a cut-off sequence is no sequence
      {"\xb0\xb4\xc5\xa5", "\xb0\xb4\xc5\xa5"},                     // GBK "按钮"
      {"\xb0\x9b", "\xb0\\x9b"},                                      // a GBK trail byte in the C1 range
      {"\xed\x9f\xbf\xed\xa0\x80", "\xed\x9f\xbf\xed\xa0\\x80"},  // no surrogates in UTF-8
  };
  // clang-format on
  for (const auto& [text, escaped] : cases) {
    EXPECT_EQ(FormatDiagnosticLine(text), "tavrel: " + escaped + "\n") << testing::PrintToString(text);
    EXPECT_EQ(QuoteForDiagnostics(text), "\"" + escaped + "\"") << testing::PrintToString(text);
  }
}

TEST(DiagnosticsTest, CutsALongLineBetweenCharacters) {
  const std::string line = FormatDiagnosticLine(std::string(kMaxDiagnosticLine, 'x') + "\xe6\x8c\x89");
  EXPECT_EQ(line.substr(line.size() - 4), "...\n");
  EXPECT_EQ(line.find('\xe6'), std::string::npos);
  const std::string near = FormatDiagnosticLine(std::string(kMaxDiagnosticLine - 9, 'x') + "\xe6\x8c\x89" + "y");
  EXPECT_NE(near.find("\xe6\x8c\x89..."), std::string::npos) << "the character is kept whole";
}

TEST(DiagnosticsTest, OnlyASetValueTurnsTheChannelOn) {
  EXPECT_FALSE(DiagnosticsValueEnables(nullptr));
  EXPECT_FALSE(DiagnosticsValueEnables(""));
  EXPECT_FALSE(DiagnosticsValueEnables("0"));
  EXPECT_TRUE(DiagnosticsValueEnables("1"));
  EXPECT_TRUE(DiagnosticsValueEnables("yes"));
}

std::uint16_t RefusedPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t size = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  close(fd);
  return ntohs(address.sin_port);
}

class DiagnosticLinesTest : public ::testing::Test {
 protected:
  DiagnosticLinesTest() : server_(Options()) {
    for (const char* name : {"http_proxy", "https_proxy", "all_proxy", "ALL_PROXY"}) unsetenv(name);
  }
  static SiteServerOptions Options() {
    SiteServerOptions options;
    options.listeners = {Listener{"127.0.0.1", 0, {}, false}, Listener{"127.0.0.3", 0, {}, true}};
    return options;
  }
  std::string Url(const std::string& target, std::size_t listener = 0) const {
    return server_.BaseUrl(listener) + target;
  }
  SiteServer server_;
};

// One line per read, naming what happened, for each kind of fault an operator may meet.
TEST_F(DiagnosticLinesTest, EachReadWritesOneLineNamingItsOutcome) {
  Answer not_found = Answer::Text("<html>gone</html>", "HTTP/1.0 404 Not Found");
  Answer zero = Answer::Text(std::string("abc\0def", 7));
  Answer silent;
  silent.silent = true;
  Answer cut = Answer::Text(std::string(100, 'c'));
  cut.cut_after = 40;
  Answer endless = Answer::Text("start");
  endless.content_length = ContentLength::Omitted;
  endless.endless = true;
  server_.SetAnswer("/ok.txt", Answer::Text("title"));
  server_.SetAnswer("/missing.txt", not_found);
  server_.SetAnswer("/zero.txt", zero);
  server_.SetAnswer("/silent.txt", silent);
  server_.SetAnswer("/drip.txt", *Answer::Fault("drip:40"));
  server_.SetAnswer("/cut.txt", cut);
  server_.SetAnswer("/endless.txt", endless);
  server_.SetAnswer("/to-ftp.txt", Answer::Redirect("ftp://127.0.0.1/x"));
  server_.SetAnswer("/space.txt", Answer::Redirect("/ok.txt?a b"));
  server_.SetAnswer("/secret.txt", Answer::Text("granted"));

  const std::string port = std::to_string(server_.Port(0));
  const std::string refused = "http://127.0.0.1:" + std::to_string(RefusedPort()) + "/eyy/11.txt";
  struct Case {
    std::string address;
    std::string line;  // a regular expression for the whole line
  };
  const std::string ms = "[0-9]+ ms";
  // clang-format off
  const Case cases[] = {
      {Url("/ok.txt"), "read " + Url("/ok.txt") + ": 5 bytes in " + ms + ", status \"HTTP/1.0 200 OK\""},
      {Url("/missing.txt"), "read .*/missing.txt: 17 bytes in " + ms + ", status \"HTTP/1.0 404 Not Found\""},
      {Url("/zero.txt"), "read .*/zero.txt: 7 bytes in " + ms + ", text cut at a zero byte to 3 bytes, status .*"},
      {refused, "read .*: failed \\(connection refused\\) after " + ms},
      {"http://tavrel-test.invalid/eyy/11.txt", "read .*: failed \\(DNS: host name not found\\) after " + ms},
      {Url("/ok.txt", 1), "read https://.*: failed \\(TLS certificate not trusted\\) after " + ms},
      {Url("/silent.txt"), "read .*/silent.txt: failed \\(time-out: no data for 400 ms\\) after " + ms},
      {Url("/drip.txt"),
       "read .*/drip.txt: failed \\(time-out: the read took its limit of 1200 ms\\), [0-9]+ bytes in " + ms +
           ", status \"HTTP/1.0 200 OK\""},
      {Url("/cut.txt"), "read .*/cut.txt: failed \\(connection broken\\), 40 bytes in " + ms + ", status .*"},
      {Url("/endless.txt"),
       "read .*/endless.txt: cut at the size cap of " + std::to_string(kMaxBodyBytes) + " bytes, " +
           std::to_string(kMaxBodyBytes) + " bytes in " + ms + ", status .*"},
      {Url("/to-ftp.txt"), "read .*/to-ftp.txt: failed \\(redirect refused\\) after " + ms},
      {Url("/space.txt"), "read .*/space.txt: failed \\(redirect refused\\) after " + ms},
      {"http://user:hunter2@127.0.0.1:" + port + "/secret.txt",
       "read http://user:\\*\\*\\*@127.0.0.1:" + port + "/secret.txt: 7 bytes in " + ms + ", status .*"},
      {"ftp://127.0.0.1/x", "read ftp://127.0.0.1/x: not an http or https address, nothing sent"},
      {"", "read of an empty address: nothing sent"},
  };
  // clang-format on
  std::vector<std::string> arguments{"--connect-ms", "5000", "--receive-ms", "400", "--read-ms", "1200"};
  for (const Case& c : cases) arguments.push_back(c.address);
  const ProbeRun run = RunProbe(arguments, "1");
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  EXPECT_EQ(run.stderr_text.find("hunter2"), std::string::npos) << "a password shows";
  const std::vector<std::string> lines = Lines(run.stderr_text);
  ASSERT_EQ(lines.size(), std::size(cases)) << run.stderr_text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string expected = "tavrel: " + cases[i].line;
    EXPECT_TRUE(std::regex_match(lines[i], std::regex(expected))) << lines[i] << "\n  expected: " << expected;
  }
}

// A status line and an address that carry C1 controls reach stderr escaped, byte for byte.
TEST_F(DiagnosticLinesTest, ControlCharactersFromTheSiteReachStderrEscaped) {
  server_.SetAnswer("/c1.txt", Answer::Text("ok",
                                            "HTTP/1.0 200 \xc2\x9b"
                                            "2J\xc2\x9d"
                                            "0;x\x07\x9b"
                                            "31m"));
  const std::string address = Url("/missing.txt") +
                              "?\x9b"
                              "1m\xc2\x9b"
                              "2J";
  const ProbeRun run = RunProbe({Url("/c1.txt"), address}, "1");
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  const std::vector<std::string> lines = Lines(run.stderr_text);
  ASSERT_EQ(lines.size(), 2u) << run.stderr_text;
  const std::string shown_address = Url("/missing.txt") + "?\\x9b1m\\xc2\\x9b2J";
  EXPECT_EQ(lines[1].substr(0, 14 + shown_address.size()), "tavrel: read " + shown_address + ":");
  EXPECT_NE(lines[0].find(", status \"HTTP/1.0 200 \\xc2\\x9b2J\\xc2\\x9d0;x\\x07\\x9b31m\""), std::string::npos)
      << lines[0];
  for (unsigned char byte : run.stderr_text) {
    EXPECT_TRUE(byte == '\n' || (byte >= 0x20 && byte < 0x7f)) << "raw byte " << int(byte) << " in " << run.stderr_text;
  }
}

TEST_F(DiagnosticLinesTest, WithoutTheVariableNothingIsWritten) {
  server_.SetAnswer("/ok.txt", Answer::Text("title"));
  Answer silent;
  silent.silent = true;
  server_.SetAnswer("/silent.txt", silent);
  const std::vector<std::string> arguments{"--receive-ms",
                                           "300",
                                           Url("/ok.txt"),
                                           Url("/silent.txt"),
                                           "http://127.0.0.1:" + std::to_string(RefusedPort()) + "/x",
                                           ""};
  for (const char* value : {static_cast<const char*>(nullptr), "", "0"}) {
    SCOPED_TRACE(value ? std::string("TAVREL_DEBUG=") + value : "TAVREL_DEBUG unset");
    const ProbeRun run = RunProbe(arguments, value);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.stdout_text, "5\n0\n0\n0\n") << "the reads ran";
    EXPECT_EQ(run.stderr_text, "");
  }
}

}  // namespace
}  // namespace tavrel
