#include <errno.h>
#include <iconv.h>

#include <array>

#include "text/code_page.h"

namespace tavrel {
namespace {

// Owns one iconv conversion descriptor.
class IconvHandle {
 public:
  IconvHandle(const char* to, const char* from) : handle_(iconv_open(to, from)) {}
  ~IconvHandle() {
    if (valid()) iconv_close(handle_);
  }
  IconvHandle(const IconvHandle&) = delete;
  IconvHandle& operator=(const IconvHandle&) = delete;

  bool valid() const { return handle_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return handle_; }

 private:
  iconv_t handle_;
};

// Converts with iconv; where the input has a byte sequence that is invalid or cut short, the
// replacement is written and conversion goes on after the first byte of that sequence, so one
// bad byte never loses the rest of the text.
std::string Convert(const char* to, const char* from, std::string_view input, std::string_view replacement) {
  IconvHandle cd(to, from);
  std::string output;
  if (!cd.valid()) {
    for (std::size_t i = 0; i < input.size(); ++i) output += replacement;
    return output;
  }
  output.reserve(input.size() * 2);
  char* in = const_cast<char*>(input.data());
  std::size_t in_left = input.size();
  std::array<char, 4096> chunk;
  while (in_left > 0) {
    char* out = chunk.data();
    std::size_t out_left = chunk.size();
    std::size_t result = iconv(cd.get(), &in, &in_left, &out, &out_left);
    output.append(chunk.data(), chunk.size() - out_left);
    if (result != static_cast<std::size_t>(-1)) break;
    if (errno == E2BIG) continue;
    // EILSEQ or EINVAL: skip one byte of the bad sequence.
    output += replacement;
    ++in;
    --in_left;
    iconv(cd.get(), nullptr, nullptr, nullptr, nullptr);
  }
  return output;
}

}  // namespace

std::string NarrowToUtf8(std::string_view narrow) {
  return Convert("UTF-8", "GBK", narrow, "\xEF\xBF\xBD");
}

std::u16string NarrowToUtf16(std::string_view narrow) {
  std::string bytes = Convert("UTF-16LE", "GBK", narrow, std::string_view("\xFD\xFF", 2));
  std::u16string result(bytes.size() / 2, u'\0');
  for (std::size_t i = 0; i < result.size(); ++i) {
    result[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                      (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  }
  return result;
}

std::string Utf8ToNarrow(std::string_view utf8) { return Convert("GBK", "UTF-8", utf8, "?"); }

}  // namespace tavrel
