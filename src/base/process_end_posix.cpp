#include <unistd.h>

#include <cstdio>

#include "base/process_end.h"

namespace tavrel {

void EndProcessNow(int status) {
  std::fflush(nullptr);
  _exit(status);
}

}  // namespace tavrel
