#pragma once

// Ends the process at once with `status`, without waiting for any other thread and without
// the exit handlers of the libraries (an HTTP library's global clean-up must not run under a
// read that was walked away from). Buffered output is written first.
// process_end_posix.cpp on Linux, process_end_win32.cpp on Windows.

namespace tavrel {

[[noreturn]] void EndProcessNow(int status);

}  // namespace tavrel
