#include <unistd.h>

#include <string_view>

// The door: the one place that writes to stderr.
void WriteLine(std::string_view line) { ::write(STDERR_FILENO, line.data(), line.size()); }
