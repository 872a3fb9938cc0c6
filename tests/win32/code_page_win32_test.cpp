// The narrow code page as the Windows program has it: the system's ANSI code page, which the
// tests' Wine prefix makes 936 (GBK) as on the systems the program is made for.

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "text/code_page.h"

namespace tavrel {
namespace {

TEST(CodePageWin32, TheSystemCodePageIsGbk) { EXPECT_EQ(GetACP(), 936u); }

TEST(CodePageWin32, ConvertsGbkAndReplacesEachBadByte) {
  struct Case {
    std::string narrow;
    std::u16string utf16;
  };
  const Case cases[] = {
      {"", u""},
      {"Tavrel\xd3\xb0\xca\xd3", u"Tavrel\u5f71\u89c6"},
      {"\xb0\xe6\xb1\xbe\xba\xc5\xa3\xba" "2.0", u"\u7248\u672c\u53f7\uff1a2.0"},
      {"a\r\n", u"a\r\n"},
      {"\xff" "a", u"\ufffd" "a"},                 // no GBK character begins with 0xFF
      {"ab\xd3", u"ab\ufffd"},                      // a lead byte cut off at the end
      {"\xd3\xb0\xff\xca\xd3", u"\u5f71\ufffd\u89c6"},  // one bad byte keeps the rest
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.narrow);
    EXPECT_EQ(NarrowToUtf16(c.narrow), c.utf16);
  }
  EXPECT_EQ(NarrowToUtf8("Tavrel\xd3\xb0\xca\xd3"), "Tavrel影视");
  EXPECT_EQ(Utf8ToNarrow("每晚12点"), "\xc3\xbf\xcd\xed" "12\xb5\xe3");
}

}  // namespace
}  // namespace tavrel
