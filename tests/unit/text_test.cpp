#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/code_page.h"
#include "text/gbk_character.h"
#include "text/mnemonic.h"

namespace tavrel {
namespace {

struct ConversionCase {
  const char* what;
  std::string narrow;
  std::string utf8;
};

TEST(CodePage, GbkToUtf8) {
  // clang-format off
  const ConversionCase cases[] = {
      {"ASCII stays", "Tavrel 2.0", "Tavrel 2.0"},
      {"Chinese", "\xd3\xb0\xca\xd3", "影视"},
      {"CR LF and a BOM-like prefix stay as characters", "a\r\n", "a\r\n"},
      {"an invalid lead byte becomes U+FFFD and the rest is kept", "\xff" "abc", "\xEF\xBF\xBD" "abc"},
      {"a lead byte cut short at the end", "ab\xd3", "ab\xEF\xBF\xBD"},
      // As the Windows calls read it: a lead byte and whatever byte follows are one character.
      {"a lead byte takes a bad trail byte along", "\xd3\x20x", "\xEF\xBF\xBD" "x"},
      {"an ampersand after a lead byte is part of its character", "\x81&M", "\xEF\xBF\xBD" "M"},
      {"0x80 is the euro sign", "\x80", "\xE2\x82\xAC"},
      {"UTF-8 bytes read as GBK", "\xe5\xbd\xb1", "褰\xEF\xBF\xBD"},
      {"empty", "", ""},
  };
  // clang-format on
  for (const ConversionCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(NarrowToUtf8(c.narrow), c.utf8);
  }
}

TEST(CodePage, GbkToUtf16KeepsTheRestAfterInvalidBytes) {
  EXPECT_EQ(NarrowToUtf16("\xd3\xb0"
                          "A\xff"
                          "B"),
            u"影A\uFFFDB");
}

TEST(CodePage, LargeTextConvertsWhole) {
  std::string narrow;
  for (int i = 0; i < 300000; ++i) narrow += "\xd3\xb0";
  EXPECT_EQ(NarrowToUtf8(narrow).size(), 300000u * 3);
}

TEST(CodePage, Utf8ToGbkRoundTrip) {
  EXPECT_EQ(Utf8ToNarrow("每晚12点"),
            "\xc3\xbf\xcd\xed"
            "12\xb5\xe3");
  EXPECT_EQ(NarrowToUtf8(Utf8ToNarrow("查看更多资源")), "查看更多资源");
}

struct MarkCase {
  const char* what;
  const char* input;
  const char* shown;
  std::vector<std::pair<std::size_t, std::size_t>> underlined;
};

TEST(Mnemonic, AmpersandMarks) {
  const MarkCase cases[] = {
      {"no marks", "Films", "Films", {}},
      {"a marked letter", "&Films", "Films", {{0, 1}}},
      {"a doubled ampersand shows one", "R&&D", "R&D", {}},
      {"a trailing ampersand vanishes", "Go&", "Go", {}},
      {"a marked Chinese character", "电&影", "电影", {{3, 3}}},
      {"two marks", "&a&b", "ab", {{0, 1}, {1, 1}}},
      {"triple ampersand", "&&&x", "&x", {{1, 1}}},
  };
  for (const MarkCase& c : cases) {
    SCOPED_TRACE(c.what);
    MarkedText marked = ParseAmpersandMarks(c.input);
    EXPECT_EQ(marked.shown, c.shown);
    EXPECT_EQ(marked.underlined, c.underlined);
  }
}

// The ends of characters that CharNextExA(936) gives on Windows (checked there against the
// system by tests/win32): a lead byte 0x81-0xFE takes any non-zero byte after it.
TEST(GbkCharacter, EndsWhereTheSystemStepsToTheNextCharacter) {
  struct Case {
    std::string narrow;
    std::vector<std::size_t> ends;
  };
  // clang-format off
  const Case cases[] = {
      {"", {}},
      {"aB1", {1, 2, 3}},
      {"\xd3\xb0\xca\xd3", {2, 4}},
      {"\x81&M", {2, 3}},
      {"\x81\x7f\x81\xff\x81\x01", {2, 4, 6}},
      {"\xfe\xfe\xfe", {2, 3}},
      {"\x80\xff" "a", {1, 2, 3}},
      {"\x81\r\n", {2, 3}},
      {std::string("\x81\0a", 3), {1, 2, 3}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.narrow));
    std::vector<std::size_t> ends;
    for (std::size_t at = 0; at < c.narrow.size(); at = ends.back()) ends.push_back(GbkCharacterEnd(c.narrow, at));
    EXPECT_EQ(ends, c.ends);
  }
}

// The letter Alt selects is the one the label underlines, for valid and invalid GBK alike.
TEST(Mnemonic, TheUnderlinedLetterIsTheOneAltSelects) {
  struct Case {
    std::string narrow;
    std::string underlined;  // the ASCII letters drawn underlined
  };
  // clang-format off
  const Case cases[] = {
      {"&Movies", "M"},
      {"\x81&M", ""},
      {"\x81&&M", "M"},
      {"\xd3&M", ""},
      {"\xd3\xb0&M", "M"},
      {"\x80&M", "M"},
      {"\xff&M", "M"},
      {"&\x81M", ""},
      {"a&", ""},
      {"\xd3\x20&x&y", "xy"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.narrow));
    const MarkedText marked = ParseAmpersandMarks(NarrowToUtf8(c.narrow));
    std::string underlined;
    for (const auto& [start, length] : marked.underlined) {
      if (length == 1) underlined += marked.shown[start];
    }
    EXPECT_EQ(underlined, c.underlined);
    for (char key : std::string("MxyAB")) {
      EXPECT_EQ(MarksMnemonic(c.narrow, key), underlined.find(key) != std::string::npos ||
                                                  underlined.find(static_cast<char>(key | 0x20)) != std::string::npos)
          << key;
    }
  }
}

TEST(Mnemonic, MarksOnNarrowBytes) {
  EXPECT_TRUE(MarksMnemonic("&Movies", 'm'));
  EXPECT_TRUE(MarksMnemonic("&Movies", 'M'));
  EXPECT_FALSE(MarksMnemonic("Movies", 'm'));
  EXPECT_FALSE(MarksMnemonic("&&Movies", 'm'));
  EXPECT_TRUE(MarksMnemonic("&&&Movies", 'm'));
  EXPECT_FALSE(MarksMnemonic("&", 'm'));
  // A lead byte takes the next byte with it, as the system steps through characters, so a
  // second byte that happens to be "&" is never read as a mark.
  EXPECT_FALSE(MarksMnemonic("\x81&m", 'm'));
  // A GBK character right after the mark is not an ASCII letter.
  EXPECT_FALSE(MarksMnemonic("&\xc4\xd0", 'm'));
}

}  // namespace
}  // namespace tavrel
