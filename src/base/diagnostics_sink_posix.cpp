#include <unistd.h>

#include <cerrno>

#include "base/diagnostics.h"

namespace tavrel {

void WriteDiagnosticSink(std::string_view line) {
  // Straight to the descriptor, unbuffered, so a line is out before a crash or a kill, and in
  // one write where the pipe takes it, so other writers to the same stderr do not split it.
  while (!line.empty()) {
    const ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    line.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace tavrel
