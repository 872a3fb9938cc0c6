#pragma once

// A one-thread HTTP "server" on 127.0.0.1 for the answer fuzzers: it answers each request on
// any connection with whatever bytes it was last given, and then either closes the connection
// or holds it open, sending nothing more, until the client closes it. Holding shows whether the
// client's own time-outs end a fetch whose answer never ends.

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tavrel::fuzz {

class LoopbackAnswerServer {
 public:
  enum class AfterAnswer { Close, HoldOpen };

  explicit LoopbackAnswerServer(AfterAnswer after);  // listening once constructed; aborts if it cannot
  ~LoopbackAnswerServer();
  LoopbackAnswerServer(const LoopbackAnswerServer&) = delete;
  LoopbackAnswerServer& operator=(const LoopbackAnswerServer&) = delete;

  std::uint16_t port() const { return port_; }
  // The bytes every following request gets.
  void SetAnswer(std::string_view answer);

 private:
  struct Connection {
    int fd;
    std::chrono::steady_clock::time_point accepted;
    char tail[4];  // the last bytes of the request, to find the blank line that ends it
  };

  void Serve();
  // False once the connection is done with and closed.
  bool Receive(Connection& connection);
  void SendAnswer(int fd);

  const AfterAnswer after_;
  int listener_ = -1;
  int wake_[2] = {-1, -1};  // a pipe that ends Serve()
  std::uint16_t port_ = 0;
  std::mutex mutex_;
  std::string answer_;
  std::string sending_;  // the server thread's copy, so no input allocates on that thread
  std::vector<Connection> connections_;
  std::thread thread_;
};

}  // namespace tavrel::fuzz
