// The read size comes from the server's Content-Length value, any bytes up to 31 of them. It
// must stay between 1 and 102400 and follow the rule that atol() gives: checked against
// strtoll, which reads the same way and saturates instead of overflowing.

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "fuzz_check.h"
#include "remote/remote_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string value(reinterpret_cast<const char*>(data), size);
  const std::size_t chunk = tavrel::ReadChunkSize(value);
  FUZZ_CHECK(chunk >= 1 && chunk <= 102400);

  // strtoll stops at a zero byte, as a C reader of the header would.
  const long long stated = std::strtoll(value.c_str(), nullptr, 10);
  std::size_t expected;
  if (stated < 1) {
    expected = 10240;
  } else if (stated >= 102399) {
    expected = 102400;
  } else {
    expected = static_cast<std::size_t>(stated) + 1;
  }
  FUZZ_CHECK(chunk == expected);
  FUZZ_CHECK(tavrel::ReadChunkSize(std::nullopt) == 10240);
  return 0;
}
