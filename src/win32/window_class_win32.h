#pragma once

#include <windows.h>

namespace tavrel::win32 {

// Registers (once per process) a window class that takes double clicks, redraws on both size
// changes and shows the arrow cursor; `background` is the class brush, or none. Returns false
// when the class can be neither registered nor found already registered.
bool RegisterWindowClassOnce(const char* name, WNDPROC procedure, HBRUSH background);

// The module our window classes and resources belong to.
HINSTANCE ProgramInstance();

}  // namespace tavrel::win32
