#pragma once

// The desktop seam: hands an address to the user's default browser without a shell, so no byte
// of it can become a command. desktop_open_gtk.cpp on Linux, desktop_open_win32.cpp on Windows.

#include <string_view>

namespace tavrel {

void AskDesktopToOpen(std::string_view address);

}  // namespace tavrel
