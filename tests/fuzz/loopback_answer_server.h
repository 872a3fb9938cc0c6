#pragma once

// A one-thread HTTP "server" on 127.0.0.1 for the answer fuzzer: it reads each request's
// headers, answers with whatever bytes it was last given, and closes the connection. It never
// waits on the client for long, so a client that stops reading cannot hold it up.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace tavrel::fuzz {

class LoopbackAnswerServer {
 public:
  LoopbackAnswerServer();  // listening once constructed; aborts if it cannot listen
  ~LoopbackAnswerServer();
  LoopbackAnswerServer(const LoopbackAnswerServer&) = delete;
  LoopbackAnswerServer& operator=(const LoopbackAnswerServer&) = delete;

  std::uint16_t port() const { return port_; }
  // The bytes every following connection gets.
  void SetAnswer(std::string_view answer);

 private:
  void Serve();
  void Answer(int connection);

  int listener_ = -1;
  int wake_[2] = {-1, -1};  // a pipe that ends Serve()
  std::uint16_t port_ = 0;
  std::mutex mutex_;
  std::string answer_;
  std::string sending_;  // the server thread's copy, kept so no input allocates on its own
  std::thread thread_;
};

}  // namespace tavrel::fuzz
