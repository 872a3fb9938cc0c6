#include <windows.h>

#include <cstdio>

#include "base/process_end.h"

namespace tavrel {

void EndProcessNow(int status) {
  std::fflush(nullptr);
  // ExitProcess ends the other threads before the libraries' detach notifications run; the C
  // runtime's exit handlers, which a return from WinMain would run first, do not run.
  ExitProcess(static_cast<UINT>(status));
}

}  // namespace tavrel
