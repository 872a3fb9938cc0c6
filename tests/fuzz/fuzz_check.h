#pragma once

// A property every input must keep. Release builds drop assert(), so the fuzzers check with
// this instead: it says which property broke, then aborts, which libFuzzer reports as a crash
// and saves the input that did it.

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition)                                                               \
  do {                                                                                      \
    if (!(condition)) {                                                                     \
      std::fprintf(stderr, "%s:%d: property broken: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                         \
    }                                                                                       \
  } while (false)
