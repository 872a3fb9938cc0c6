#include "loopback_answer_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tavrel::fuzz {
namespace {

using Clock = std::chrono::steady_clock;

// How long a connection may take to send its request or to take the answer. The client's own
// time-outs are longer, so these never decide a fetch; they only keep the server moving.
constexpr auto kRequestWait = std::chrono::milliseconds(500);
constexpr auto kSendWait = std::chrono::milliseconds(500);

[[noreturn]] void Die(const char* what) {
  std::perror(what);
  std::abort();
}

int MillisecondsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Reads until the blank line that ends the request headers, or until the wait is over.
void ReadRequestHeaders(int connection) {
  char buffer[4096];
  char tail[4] = {0, 0, 0, 0};
  const auto deadline = Clock::now() + kRequestWait;
  for (;;) {
    pollfd p{connection, POLLIN, 0};
    if (poll(&p, 1, MillisecondsLeft(deadline)) <= 0) return;
    const ssize_t n = recv(connection, buffer, sizeof buffer, 0);
    if (n <= 0) return;
    for (ssize_t i = 0; i < n; ++i) {
      std::memmove(tail, tail + 1, 3);
      tail[3] = buffer[i];
      if (std::memcmp(tail, "\r\n\r\n", 4) == 0) return;
    }
  }
}

void SendAll(int connection, const std::string& bytes) {
  const auto deadline = Clock::now() + kSendWait;
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    pollfd p{connection, POLLOUT, 0};
    if (poll(&p, 1, MillisecondsLeft(deadline)) <= 0) return;
    const ssize_t n = send(connection, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

}  // namespace

LoopbackAnswerServer::LoopbackAnswerServer() {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) Die("socket");
  const int yes = 1;
  setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;  // a free port, whichever
  if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) Die("bind");
  if (listen(listener_, 64) != 0) Die("listen");
  socklen_t length = sizeof address;
  if (getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) Die("getsockname");
  port_ = ntohs(address.sin_port);
  if (pipe2(wake_, O_CLOEXEC) != 0) Die("pipe2");
  answer_.reserve(1 << 20);
  sending_.reserve(1 << 20);
  thread_ = std::thread([this] { Serve(); });
}

LoopbackAnswerServer::~LoopbackAnswerServer() {
  const char stop = 0;
  if (write(wake_[1], &stop, 1) != 1) std::perror("write");
  thread_.join();
  close(wake_[0]);
  close(wake_[1]);
  close(listener_);
}

void LoopbackAnswerServer::SetAnswer(std::string_view answer) {
  std::lock_guard lock(mutex_);
  answer_.assign(answer);
}

void LoopbackAnswerServer::Serve() {
  for (;;) {
    pollfd p[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (poll(p, 2, -1) < 0) continue;
    if (p[1].revents != 0) return;
    if ((p[0].revents & POLLIN) == 0) continue;
    const int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    Answer(connection);
    close(connection);
  }
}

void LoopbackAnswerServer::Answer(int connection) {
  ReadRequestHeaders(connection);
  {
    std::lock_guard lock(mutex_);
    sending_.assign(answer_);
  }
  SendAll(connection, sending_);
  // Half-close first, so the client reads the whole answer and then its end, and a request it
  // sent meanwhile does not turn the close into a reset.
  shutdown(connection, SHUT_WR);
  char drain[4096];
  while (recv(connection, drain, sizeof drain, MSG_DONTWAIT) > 0) {
  }
}

}  // namespace tavrel::fuzz
