// The loopback site server itself: what other tests lean on must hold against bad clients.

#include "site_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace tavrel::testsupport {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Sends raw bytes to a listener and reads the whole answer.
std::string Exchange(const SiteServer& server, const std::string& request) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(server.Port());
  inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return "(no connection)";
  }
  send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  shutdown(fd, SHUT_WR);
  std::string answer;
  char buffer[4096];
  for (ssize_t got; (got = recv(fd, buffer, sizeof buffer, 0)) > 0;)
    answer.append(buffer, static_cast<std::size_t>(got));
  close(fd);
  return answer;
}

class SiteServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("tavrel-site-server-test-" + std::to_string(getpid()));
    fs::create_directories(root_ / "site" / "eyy");
    std::ofstream(root_ / "site" / "eyy" / "11.txt", std::ios::binary) << "caption\r\n";
    std::ofstream(root_ / "site" / "index.html", std::ios::binary) << "<html>home</html>";
    std::ofstream(root_ / "site" / "clip.mp4", std::ios::binary) << "0123456789";
    std::ofstream(root_ / "outside.txt", std::ios::binary) << "private";
    fs::create_symlink(root_ / "outside.txt", root_ / "site" / "link.txt");
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path root_;
};

TEST_F(SiteServerTest, ServesTheRootAndNothingOutsideIt) {
  SiteServerOptions options;
  options.root = root_ / "site";
  SiteServer server(options);
  struct Case {
    std::string request;
    std::string starts_with;
    std::string body;
  };
  const Case cases[] = {
      {"GET /eyy/11.txt HTTP/1.0\r\n\r\n", "HTTP/1.0 200 OK", "caption\r\n"},
      {"GET / HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.0 200 OK", "<html>home</html>"},
      {"GET /clip.mp4 HTTP/1.1\r\nRange: bytes=2-4\r\n\r\n", "HTTP/1.0 206 Partial Content", "234"},
      {"GET /clip.mp4 HTTP/1.1\r\nRange: bytes=20-\r\n\r\n", "HTTP/1.0 416", ""},
      {"GET /missing.txt HTTP/1.0\r\n\r\n", "HTTP/1.0 404 Not Found", ""},
      {"GET /../outside.txt HTTP/1.0\r\n\r\n", "HTTP/1.0 404", ""},
      {"GET /eyy/%2e%2e/%2e%2e/outside.txt HTTP/1.0\r\n\r\n", "HTTP/1.0 404", ""},
      {"GET /link.txt HTTP/1.0\r\n\r\n", "HTTP/1.0 404", ""},
      {"garbage\r\n\r\n", "HTTP/1.0 400", ""},
      {"GET /" + std::string(70000, 'a') + " HTTP/1.0\r\n\r\n", "HTTP/1.0 431", ""},
      {"GET /eyy/11.txt HTTP/1.0\r\n", "", ""},  // the head never ends: no answer, no harm
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request.substr(0, 60));
    std::string answer = Exchange(server, c.request);
    EXPECT_EQ(answer.substr(0, c.starts_with.size()), c.starts_with);
    if (!c.body.empty()) {
      EXPECT_EQ(answer.substr(answer.find("\r\n\r\n") + 4), c.body);
    }
    EXPECT_EQ(answer.find("private"), std::string::npos);
  }
  EXPECT_NE(Exchange(server, "GET /eyy/11.txt HTTP/1.0\r\n\r\n").find("Content-Type: text/plain"), std::string::npos);
}

TEST_F(SiteServerTest, RefusesAddressesOffLoopback) {
  for (const char* address : {"0.0.0.0", "10.0.0.1", "192.168.1.1", "::", "example.test"}) {
    SCOPED_TRACE(address);
    SiteServerOptions options;
    options.listeners = {Listener{address, 0, {}, false}};
    EXPECT_THROW(SiteServer server(options), std::invalid_argument);
  }
}

TEST_F(SiteServerTest, StopsAtOnceWithClientsStillWaiting) {
  int clients[3] = {-1, -1, -1};
  std::chrono::steady_clock::time_point start;
  {
    SiteServer server;
    Answer silent;
    silent.silent = true;
    server.SetAnswer("/silent", silent);
    Answer stalled = Answer::Text("abc");
    stalled.stall_after = 1;
    stalled.stall_for = 60s;
    server.SetAnswer("/stalled", stalled);
    const char* requests[] = {"GET /silent HTTP/1.0\r\n\r\n", "GET /stalled HTTP/1.0\r\n\r\n", "GET /half"};
    for (int i = 0; i < 3; ++i) {
      clients[i] = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_port = htons(server.Port());
      inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
      ASSERT_EQ(connect(clients[i], reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
      send(clients[i], requests[i], std::strlen(requests[i]), MSG_NOSIGNAL);
    }
    EXPECT_TRUE(server.WaitForRequests(2, 5s));
    start = std::chrono::steady_clock::now();
  }  // the clients are still connected while the server stops
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  for (int fd : clients) close(fd);
}

}  // namespace
}  // namespace tavrel::testsupport
