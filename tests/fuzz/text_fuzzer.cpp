// Titles, captions and the notice are the site's bytes. Whatever they are, the conversion
// gives valid Unicode, and the cutting and mark parsing stay inside the text they were given.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "controls/display_text.h"
#include "fuzz_check.h"
#include "text/code_page.h"
#include "text/mnemonic.h"
#include "utf8_check.h"

namespace {

using tavrel::fuzz::IsValidUtf8;

bool IsValidUtf16(std::u16string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (i + 1 == text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
      ++i;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      return false;
    }
  }
  return true;
}

void CheckTitle(std::string_view narrow) {
  const std::string_view part = tavrel::ShownTitle(narrow);
  FUZZ_CHECK(part.data() == narrow.data());
  FUZZ_CHECK(part.size() <= tavrel::kShownTitleBytes || part.size() == narrow.size());
  // Never between the two bytes of a character, and never a whole character short.
  if (part.size() < narrow.size()) {
    FUZZ_CHECK(tavrel::GbkCharacterEnd(narrow, part.size()) > tavrel::kShownTitleBytes);
    std::size_t at = 0;
    while (at < part.size()) at = tavrel::GbkCharacterEnd(narrow, at);
    FUZZ_CHECK(at == part.size());
  }
  FUZZ_CHECK(IsValidUtf8(tavrel::NarrowToUtf8(part)));
}

// Cut between shown characters, every piece converts on its own to its stretch of the whole
// text's picture, and the index finds the same characters.
void CheckShownCharacters(std::string_view narrow, tavrel::LineBreaks breaks, std::size_t step) {
  const tavrel::ShownCharacterIndex index = tavrel::IndexShownCharacters(narrow, breaks, step);
  FUZZ_CHECK(index.marks.back() == narrow.size());
  tavrel::MarkedText joined;
  std::size_t at = 0;
  std::size_t count = 0;
  while (at < narrow.size()) {
    if (count % index.step == 0) FUZZ_CHECK(index.marks[count / index.step] == at);
    FUZZ_CHECK(tavrel::ShownCharacterStart(narrow, index, breaks, count) == at);
    const std::size_t end = tavrel::ShownCharacterEnd(narrow, at, breaks);
    FUZZ_CHECK(end > at && end <= narrow.size() && end - at <= 3);
    const tavrel::MarkedText part = tavrel::ShownPart(narrow.substr(at, end - at), breaks);
    for (const auto& [start, length] : part.underlined)
      joined.underlined.emplace_back(start + joined.shown.size(), length);
    joined.shown += part.shown;
    at = end;
    ++count;
  }
  FUZZ_CHECK(count == index.count);
  FUZZ_CHECK(tavrel::ShownCharacterStart(narrow, index, breaks, count) == narrow.size());
  // The converter pairs bytes by the same rule as the cutting, valid GBK or not, so the pieces
  // always agree with the whole.
  const tavrel::MarkedText whole = tavrel::ShownPart(narrow, breaks);
  FUZZ_CHECK(joined.shown == whole.shown);
  FUZZ_CHECK(joined.underlined == whole.underlined);
}

void CheckMarks(std::string_view utf8) {
  const tavrel::MarkedText marked = tavrel::ParseAmpersandMarks(utf8);
  FUZZ_CHECK(marked.shown.size() <= utf8.size());
  for (const auto& [start, length] : marked.underlined) {
    FUZZ_CHECK(length >= 1 && start + length <= marked.shown.size());
  }
  if (IsValidUtf8(utf8)) FUZZ_CHECK(IsValidUtf8(marked.shown));
}

bool UnderlinesKey(const tavrel::MarkedText& marked, char key) {
  for (const auto& [start, length] : marked.underlined) {
    if (length != 1) continue;
    const char c = marked.shown[start];
    if (c == key || (c >= 'A' && c <= 'Z' && c - 'A' + 'a' == key)) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The first byte picks a cut length and a mnemonic key, the rest is the site's text.
  if (size == 0) return 0;
  const std::uint8_t choice = data[0];
  const std::string_view narrow(reinterpret_cast<const char*>(data + 1), size - 1);

  const std::string utf8 = tavrel::NarrowToUtf8(narrow);
  FUZZ_CHECK(IsValidUtf8(utf8));
  FUZZ_CHECK(IsValidUtf16(tavrel::NarrowToUtf16(narrow)));

  const std::string shown = tavrel::ToolkitText(narrow);
  FUZZ_CHECK(IsValidUtf8(shown));
  FUZZ_CHECK(shown.find('\0') == std::string::npos);

  const std::string one_line = tavrel::OnOneLine(shown);
  FUZZ_CHECK(one_line.find_first_of("\r\n") == std::string::npos);
  FUZZ_CHECK(one_line.size() <= shown.size());
  FUZZ_CHECK(IsValidUtf8(one_line));

  CheckTitle(narrow);
  const std::string_view drawn = tavrel::UpToZero(narrow);
  CheckShownCharacters(drawn, tavrel::LineBreaks::AsSpaces, 1 + choice % 16);
  CheckShownCharacters(drawn, tavrel::LineBreaks::Kept, 1 + choice % 16);
  FUZZ_CHECK(tavrel::LeadingShownCharacters(drawn, tavrel::LineBreaks::Kept, choice).size() <= drawn.size());

  CheckMarks(one_line);
  CheckMarks(narrow);

  static constexpr char kKeys[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  const char key = kKeys[choice % (sizeof(kKeys) - 1)];
  const bool marked = tavrel::MarksMnemonic(drawn, key);
  // Case never matters to a mnemonic.
  const char other_case = key >= 'a' && key <= 'z' ? static_cast<char>(key - 'a' + 'A') : key;
  FUZZ_CHECK(tavrel::MarksMnemonic(drawn, other_case) == marked);
  // The key rule, which reads the bytes, and the underline, which is drawn from the converted
  // text, agree on every key, whether the bytes are valid GBK or not: the letter drawn
  // underlined is the one Alt selects.
  FUZZ_CHECK(UnderlinesKey(tavrel::ParseAmpersandMarks(tavrel::OnOneLine(tavrel::ToolkitText(drawn))), key) == marked);
  FUZZ_CHECK(UnderlinesKey(tavrel::ParseAmpersandMarks(tavrel::ToolkitText(drawn)), key) == marked);

  // The way back is only for tests and the demo site, but it takes any bytes too.
  tavrel::Utf8ToNarrow(utf8);
  tavrel::Utf8ToNarrow(narrow);
  return 0;
}
