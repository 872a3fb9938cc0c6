#include "loopback_answer_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tavrel::fuzz {
namespace {

using Clock = std::chrono::steady_clock;

// How long a connection may take to send its request, and the answer to go out. The clients'
// time-outs are longer, so these never decide a fetch; they only keep the server moving.
constexpr auto kRequestWait = std::chrono::milliseconds(500);
constexpr auto kSendWait = std::chrono::milliseconds(500);
// Connections from fetches that are over are closed by the client; this only bounds the set.
constexpr std::size_t kMaxConnections = 64;

[[noreturn]] void Die(const char* what) {
  std::perror(what);
  std::abort();
}

int MillisecondsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

LoopbackAnswerServer::LoopbackAnswerServer(AfterAnswer after) : after_(after) {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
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
  connections_.reserve(kMaxConnections + 1);
  thread_ = std::thread([this] { Serve(); });
}

LoopbackAnswerServer::~LoopbackAnswerServer() {
  const char stop = 0;
  if (write(wake_[1], &stop, 1) != 1) std::perror("write");
  thread_.join();
  for (const Connection& connection : connections_) close(connection.fd);
  close(wake_[0]);
  close(wake_[1]);
  close(listener_);
}

void LoopbackAnswerServer::SetAnswer(std::string_view answer) {
  std::lock_guard lock(mutex_);
  answer_.assign(answer);
}

void LoopbackAnswerServer::Serve() {
  std::vector<pollfd> polled;
  polled.reserve(kMaxConnections + 2);
  for (;;) {
    polled.clear();
    polled.push_back({wake_[0], POLLIN, 0});
    polled.push_back({listener_, POLLIN, 0});
    for (const Connection& connection : connections_) polled.push_back({connection.fd, POLLIN, 0});
    if (poll(polled.data(), polled.size(), 100) < 0) continue;
    if (polled[0].revents != 0) return;

    // Connections first, so the indices of `polled` still match.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < connections_.size(); ++i) {
      Connection& connection = connections_[i];
      bool open = true;
      if (polled[i + 2].revents != 0) {
        open = Receive(connection);
      } else if (after_ == AfterAnswer::Close && Clock::now() - connection.accepted > kRequestWait) {
        close(connection.fd);
        open = false;
      }
      if (open) connections_[kept++] = connection;
    }
    connections_.resize(kept);

    if ((polled[1].revents & POLLIN) != 0) {
      const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd >= 0) {
        if (connections_.size() >= kMaxConnections) {
          close(connections_.front().fd);
          connections_.erase(connections_.begin());
        }
        connections_.push_back({fd, Clock::now(), {0, 0, 0, 0}});
      }
    }
  }
}

bool LoopbackAnswerServer::Receive(Connection& connection) {
  char buffer[4096];
  const ssize_t n = recv(connection.fd, buffer, sizeof buffer, 0);
  if (n <= 0) {
    close(connection.fd);
    return false;
  }
  for (ssize_t i = 0; i < n; ++i) {
    std::memmove(connection.tail, connection.tail + 1, 3);
    connection.tail[3] = buffer[i];
    if (std::memcmp(connection.tail, "\r\n\r\n", 4) != 0) continue;
    std::memset(connection.tail, 0, sizeof connection.tail);
    SendAnswer(connection.fd);
    if (after_ == AfterAnswer::Close) {
      // Half-close first, so the client reads the whole answer and then its end, and a
      // request it sent meanwhile does not turn the close into a reset.
      shutdown(connection.fd, SHUT_WR);
      while (recv(connection.fd, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
      }
      close(connection.fd);
      return false;
    }
    // Held open: a further request on the same connection gets the answer again.
  }
  return true;
}

void LoopbackAnswerServer::SendAnswer(int fd) {
  {
    std::lock_guard lock(mutex_);
    sending_.assign(answer_);
  }
  const auto deadline = Clock::now() + kSendWait;
  std::size_t sent = 0;
  while (sent < sending_.size()) {
    const ssize_t n = send(fd, sending_.data() + sent, sending_.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return;
    pollfd p{fd, POLLOUT, 0};
    if (poll(&p, 1, MillisecondsLeft(deadline)) <= 0) return;
  }
}

}  // namespace tavrel::fuzz
