#include <errno.h>
#include <iconv.h>

#include <array>

#include "text/code_page.h"
#include "text/gbk_character.h"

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

// How much of the input one replacement stands for, from the first byte of a sequence the
// converter refused.
enum class BadSequence {
  OneByte,         // UTF-8: the next byte may start a character of its own
  OneGbkCharacter  // GBK: a lead byte takes the byte after it along, as the Windows calls do
};

// Converts with iconv; where the input has a byte sequence that is invalid or cut short, the
// replacement is written and conversion goes on after that one byte or GBK character, so one
// bad character never loses the rest of the text.
std::string Convert(const char* to, const char* from, std::string_view input, std::string_view replacement,
                    BadSequence bad) {
  IconvHandle cd(to, from);
  std::string output;
  if (!cd.valid()) {
    for (std::size_t i = 0; i < input.size();
         i = bad == BadSequence::OneGbkCharacter ? GbkCharacterEnd(input, i) : i + 1) {
      output += replacement;
    }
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
    // EILSEQ or EINVAL: skip the bad character.
    output += replacement;
    const std::size_t at = input.size() - in_left;
    const std::size_t skip = bad == BadSequence::OneGbkCharacter ? GbkCharacterEnd(input, at) - at : 1;
    in += skip;
    in_left -= skip;
    iconv(cd.get(), nullptr, nullptr, nullptr, nullptr);
  }
  return output;
}

}  // namespace

std::string NarrowToUtf8(std::string_view narrow) {
  return Convert("UTF-8", "GBK", narrow, "\xEF\xBF\xBD", BadSequence::OneGbkCharacter);
}

std::u16string NarrowToUtf16(std::string_view narrow) {
  std::string bytes = Convert("UTF-16LE", "GBK", narrow, std::string_view("\xFD\xFF", 2), BadSequence::OneGbkCharacter);
  std::u16string result(bytes.size() / 2, u'\0');
  for (std::size_t i = 0; i < result.size(); ++i) {
    result[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                      (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  }
  return result;
}

std::string Utf8ToNarrow(std::string_view utf8) { return Convert("GBK", "UTF-8", utf8, "?", BadSequence::OneByte); }

}  // namespace tavrel
