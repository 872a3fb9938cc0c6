#include <gtest/gtest.h>

#include <string>

#include "text/code_page.h"
#include "text/mnemonic.h"

namespace tavrel {
namespace {

struct ConversionCase {
  const char* what;
  std::string narrow;
  std::string utf8;
};

TEST(CodePage, GbkToUtf8) {
  const ConversionCase cases[] = {
      {"ASCII stays", "Tavrel 2.0", "Tavrel 2.0"},
      {"Chinese", "\xd3\xb0\xca\xd3", "影视"},
      {"CR LF and a BOM-like prefix stay as characters", "a\r\n", "a\r\n"},
      {"an invalid lead byte becomes U+FFFD and the rest is kept", "\xff" "abc", "\xEF\xBF\xBD" "abc"},
      {"a lead byte cut short at the end", "ab\xd3", "ab\xEF\xBF\xBD"},
      {"a bad trail byte loses only the lead", "\xd3\x20x", "\xEF\xBF\xBD x"},
      {"UTF-8 bytes read as GBK", "\xe5\xbd\xb1", "褰\xEF\xBF\xBD"},
      {"empty", "", ""},
  };
  for (const ConversionCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(NarrowToUtf8(c.narrow), c.utf8);
  }
}

TEST(CodePage, GbkToUtf16KeepsTheRestAfterInvalidBytes) {
  EXPECT_EQ(NarrowToUtf16("\xd3\xb0" "A\xff" "B"), u"影A\uFFFDB");
}

TEST(CodePage, LargeTextConvertsWhole) {
  std::string narrow;
  for (int i = 0; i < 300000; ++i) narrow += "\xd3\xb0";
  EXPECT_EQ(NarrowToUtf8(narrow).size(), 300000u * 3);
}

TEST(CodePage, Utf8ToGbkRoundTrip) {
  EXPECT_EQ(Utf8ToNarrow("每晚12点"), "\xc3\xbf\xcd\xed" "12\xb5\xe3");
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
