// The narrow code page as the Windows program has it: the system's ANSI code page, which the
// tests' Wine prefix makes 936 (GBK) as on the systems the program is made for.

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/code_page.h"
#include "text/gbk_character.h"
#include "text/mnemonic.h"
#include "text/shown_characters.h"

namespace tavrel {
namespace {

TEST(CodePageWin32, TheSystemCodePageIsGbk) { EXPECT_EQ(GetACP(), 936u); }

TEST(CodePageWin32, ConvertsGbkAndReplacesEachBadByte) {
  struct Case {
    std::string narrow;
    std::u16string utf16;
  };
  // clang-format off
  const Case cases[] = {
      {"", u""},
      {"Tavrel\xd3\xb0\xca\xd3", u"Tavrel\u5f71\u89c6"},
      {"\xb0\xe6\xb1\xbe\xba\xc5\xa3\xba" "2.0", u"\u7248\u672c\u53f7\uff1a2.0"},
      {"a\r\n", u"a\r\n"},
      {"\xff" "a", u"\ufffd" "a"},                 // no GBK character begins with 0xFF
      {"ab\xd3", u"ab\ufffd"},                      // a lead byte cut off at the end
      {"\xd3\xb0\xff\xca\xd3", u"\u5f71\ufffd\u89c6"},  // one bad byte keeps the rest
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.narrow);
    EXPECT_EQ(NarrowToUtf16(c.narrow), c.utf16);
  }
  EXPECT_EQ(NarrowToUtf8("Tavrel\xd3\xb0\xca\xd3"), "Tavrel影视");
  EXPECT_EQ(Utf8ToNarrow("每晚12点"),
            "\xc3\xbf\xcd\xed"
            "12\xb5\xe3");
}

// The program's one notion of a GBK character is the system's: CharNextExA on code page 936
// steps over exactly what GbkCharacterEnd does, for every byte and every pair of bytes.
TEST(CodePageWin32, CharactersEndWhereCharNextExASteps) {
  for (int first = 1; first < 256; ++first) {
    for (int second = 0; second < 256; ++second) {
      const char text[3] = {static_cast<char>(first), static_cast<char>(second), '\0'};
      const std::string_view view(text, second == 0 ? 1 : 2);
      const auto system = static_cast<std::size_t>(CharNextExA(936, text, 0) - text);
      ASSERT_EQ(GbkCharacterEnd(view, 0), system) << std::hex << first << " " << second;
    }
  }
}

// DrawTextA (which the buttons and labels draw with) reads the marks as the program does: the
// picture of a text with its marks equals the picture of the characters the program shows,
// drawn without marks, exactly when the program underlines nothing; and the letter it
// underlines is the one the keyboard rules select.
class DrawnMarks {
 public:
  DrawnMarks() : dc_(CreateCompatibleDC(nullptr)) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = kWidth;
    info.bmiHeader.biHeight = -kHeight;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits_, nullptr, 0);
    old_bitmap_ = SelectObject(dc_, bitmap_);
    old_font_ = SelectObject(dc_, GetStockObject(DEFAULT_GUI_FONT));
    SetBkMode(dc_, TRANSPARENT);
  }
  ~DrawnMarks() {
    SelectObject(dc_, old_font_);
    SelectObject(dc_, old_bitmap_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
  }
  DrawnMarks(const DrawnMarks&) = delete;
  DrawnMarks& operator=(const DrawnMarks&) = delete;

  std::vector<unsigned> Picture(const std::string& narrow, UINT flags) {
    auto* pixels = static_cast<unsigned*>(bits_);
    std::fill(pixels, pixels + kWidth * kHeight, 0xffffffffu);
    RECT area{0, 0, kWidth, kHeight};
    DrawTextA(dc_, narrow.c_str(), -1, &area, DT_SINGLELINE | flags);
    GdiFlush();
    return std::vector<unsigned>(pixels, pixels + kWidth * kHeight);
  }

 private:
  static constexpr int kWidth = 240;
  static constexpr int kHeight = 32;
  HDC dc_;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ old_bitmap_ = nullptr;
  HGDIOBJ old_font_ = nullptr;
  void* bits_ = nullptr;
};

TEST(CodePageWin32, DrawTextUnderlinesWhatTheProgramUnderlines) {
  // clang-format off
  const std::string cases[] = {
      "&Movies", "\x81&M", "\x81&&M", "\xd3&M", "\xd3\xb0&M", "\x81\x7f&M", "\x80&M",
      "&\xd3\xb0", "&&M", "\xd3\x20&x", "\xfe&\x81&M",
  };
  // clang-format on
  DrawnMarks drawn;
  for (const std::string& text : cases) {
    SCOPED_TRACE(testing::PrintToString(text));
    // The characters the program shows, the marks taken out, cut where it cuts them.
    std::string shown;
    char underlined = '\0';
    bool underlines = false;
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t end = ShownCharacterEnd(text, at, LineBreaks::Kept);
      std::string_view piece = std::string_view(text).substr(at, end - at);
      if (piece == "&&") {
        piece = "&";
      } else if (piece.size() > 1 && piece[0] == '&') {
        piece.remove_prefix(1);
        underlines = true;
        if (piece.size() == 1) underlined = piece[0];
      }
      shown += piece;
      at = end;
    }
    EXPECT_EQ(drawn.Picture(text, 0) != drawn.Picture(shown, DT_NOPREFIX), underlines) << "shown " << shown;
    for (char key : std::string("Mx")) {
      EXPECT_EQ(MarksMnemonic(text, key), underlined == key) << key;
    }
  }
}

}  // namespace
}  // namespace tavrel
