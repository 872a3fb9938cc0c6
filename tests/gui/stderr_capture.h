#pragma once

// What this process writes to its standard error while an instance lives: the operators'
// channel and GLib's own messages (criticals, warnings) alike.

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace tavrel::guitest {

class StderrCapture {
 public:
  StderrCapture() {
    std::fflush(stderr);
    if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) return;
    saved_ = ::dup(STDERR_FILENO);
    ::dup2(pipe_[1], STDERR_FILENO);
  }
  ~StderrCapture() {
    Restore();
    if (pipe_[0] >= 0) ::close(pipe_[0]);
  }
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;

  // Everything written so far (and gives stderr back on the first call).
  std::string Text() {
    Restore();
    char buffer[4096];
    for (ssize_t got; pipe_[0] >= 0 && (got = ::read(pipe_[0], buffer, sizeof buffer)) > 0;) {
      text_.append(buffer, static_cast<std::size_t>(got));
    }
    return text_;
  }

  // How many times `needle` occurs in Text().
  std::size_t Count(const std::string& needle) {
    const std::string text = Text();
    std::size_t count = 0;
    for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) {
      ++count;
    }
    return count;
  }

 private:
  void Restore() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
    ::close(pipe_[1]);
    saved_ = -1;
  }

  int pipe_[2] = {-1, -1};
  int saved_ = -1;
  std::string text_;
};

}  // namespace tavrel::guitest
