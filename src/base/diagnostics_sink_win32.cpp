#include <windows.h>

#include <string>

#include "base/diagnostics.h"

namespace tavrel {

void WriteDiagnosticSink(std::string_view line) {
  // A debugger or DebugView sees the line; a window program has a stderr only when whoever
  // started it gave one (a redirection, a console parent's pipe).
  const std::string text(line);
  OutputDebugStringA(text.c_str());
  HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  if (error == nullptr || error == INVALID_HANDLE_VALUE) return;
  const char* data = text.data();
  DWORD left = static_cast<DWORD>(text.size());
  while (left > 0) {
    DWORD written = 0;
    if (!WriteFile(error, data, left, &written, nullptr) || written == 0) return;
    data += written;
    left -= written;
  }
}

}  // namespace tavrel
