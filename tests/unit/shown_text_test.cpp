// Cutting narrow texts into the parts that controls show: the window title's first 4 KiB, and
// the shown characters by which labels and buttons pick the part of a huge text they lay out.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "controls/display_text.h"
#include "text/code_page.h"
#include "text/mnemonic.h"
#include "text/shown_characters.h"

namespace tavrel {
namespace {

const std::string kYing = "\xd3\xb0";  // 影, two bytes of GBK

std::string Repeat(const std::string& unit, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text += unit;
  return text;
}

struct TitleCase {
  const char* what;
  std::string title;
  std::size_t shown_bytes;
};

TEST(ShownTitle, KeepsAtMostFourKibCutBetweenWholeCharacters) {
  const TitleCase cases[] = {
      {"short titles show whole", "Tavrel" + kYing, 8},
      {"exactly 4 KiB shows whole", Repeat(kYing, 2048), 4096},
      {"ASCII is cut at 4 KiB", Repeat("a", 5000), 4096},
      {"a character across the mark is left out", "T" + Repeat(kYing, 3000), 4095},
      {"a lead byte takes any byte after it along, trail byte or not", Repeat("a", 4095) + "\xd3 x", 4095},
      {"a lead byte at the very end is a character of its own", Repeat("a", 4095) + "\xd3", 4096},
      {"an invalid byte is a character of its own", Repeat("a", 4095) + "\xff" + kYing, 4096},
      {"empty", "", 0},
  };
  for (const TitleCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string_view shown = ShownTitle(c.title);
    EXPECT_EQ(shown.size(), c.shown_bytes);
    EXPECT_EQ(shown, std::string_view(c.title).substr(0, c.shown_bytes));
    // What the caption bar gets is the start of what the whole title converts to.
    const std::string whole = NarrowToUtf8(c.title);
    const std::string part = NarrowToUtf8(shown);
    EXPECT_EQ(whole.compare(0, part.size(), part), 0);
  }
}

// The text as the controls have always read it, converting all of it.
MarkedText ShownWhole(std::string_view narrow, LineBreaks breaks) {
  const std::string utf8 = NarrowToUtf8(narrow);
  return ParseAmpersandMarks(breaks == LineBreaks::AsSpaces ? OnOneLine(utf8) : utf8);
}

// Joins the pictures of consecutive parts, moving each part's underlines along.
void Append(MarkedText& whole, const MarkedText& part) {
  for (const auto& [start, length] : part.underlined) whole.underlined.emplace_back(start + whole.shown.size(), length);
  whole.shown += part.shown;
}

std::vector<std::size_t> CharacterStarts(std::string_view narrow, LineBreaks breaks) {
  std::vector<std::size_t> starts;
  for (std::size_t at = 0; at < narrow.size(); at = ShownCharacterEnd(narrow, at, breaks)) starts.push_back(at);
  return starts;
}

// Texts made of the pieces where cutting goes wrong: marks, doubled marks, line breaks, GBK
// characters, lead bytes before a mark or a line break, invalid bytes.
std::string Tricky(std::mt19937& random, std::size_t pieces) {
  static const std::string kPieces[] = {"&",   "&&",       "\r",   "\n",   "\r\n", "a",         " ",
                                        kYing, "\xca\xd3", "\xd3", "\xff", "\x80", "&" + kYing, "&\r\n"};
  std::uniform_int_distribution<std::size_t> pick(0, std::size(kPieces) - 1);
  std::string text;
  for (std::size_t i = 0; i < pieces; ++i) text += kPieces[pick(random)];
  return text;
}

TEST(ShownCharacters, PartsCutBetweenThemShowWhatTheWholeTextShows) {
  std::mt19937 random(20261218);
  std::vector<std::string> texts = {"&", "a&", "&&&", "\r\n&\r\n", "\xd3&M", "\xd3\r\nx", "&\xd3", "&&\r"};
  for (int i = 0; i < 300; ++i) texts.push_back(Tricky(random, 1 + i % 40));
  for (const std::string& text : texts) {
    for (LineBreaks breaks : {LineBreaks::AsSpaces, LineBreaks::Kept}) {
      SCOPED_TRACE(::testing::PrintToString(text) + (breaks == LineBreaks::Kept ? " kept" : " as spaces"));
      const MarkedText expected = ShownWhole(text, breaks);
      EXPECT_EQ(ShownPart(text, breaks).shown, expected.shown);
      // Cut at every shown character: the pieces side by side are the whole picture.
      const std::vector<std::size_t> starts = CharacterStarts(text, breaks);
      MarkedText joined;
      for (std::size_t i = 0; i < starts.size(); ++i) {
        const std::size_t end = i + 1 < starts.size() ? starts[i + 1] : text.size();
        Append(joined, ShownPart(std::string_view(text).substr(starts[i], end - starts[i]), breaks));
      }
      EXPECT_EQ(joined.shown, expected.shown);
      EXPECT_EQ(joined.underlined, expected.underlined);
    }
  }
}

TEST(ShownCharacters, IndexFindsEveryCharacterWithoutKeepingThemAll) {
  std::mt19937 random(7);
  const std::string text = Tricky(random, 5000);
  const std::vector<std::size_t> starts = CharacterStarts(text, LineBreaks::AsSpaces);
  for (std::size_t step : {1, 7, 1024}) {
    SCOPED_TRACE(step);
    const ShownCharacterIndex index = IndexShownCharacters(text, LineBreaks::AsSpaces, step);
    EXPECT_EQ(index.count, starts.size());
    EXPECT_EQ(index.marks.size(), (starts.size() + step - 1) / step + 1);
    EXPECT_EQ(index.marks.back(), text.size());
    for (std::size_t i = 0; i < starts.size(); i += 13) {
      EXPECT_EQ(ShownCharacterStart(text, index, LineBreaks::AsSpaces, i), starts[i]) << i;
    }
    EXPECT_EQ(ShownCharacterStart(text, index, LineBreaks::AsSpaces, starts.size()), text.size());
  }
  EXPECT_EQ(IndexShownCharacters("", LineBreaks::AsSpaces, 1024).count, 0u);
}

TEST(ShownCharacters, LeadingCharactersOfHugeTextsAreFoundWithoutReadingThemAll) {
  const std::string caption = "&M" + Repeat(kYing + "\r\n", 1000);
  EXPECT_EQ(LeadingShownCharacters(caption, LineBreaks::Kept, 3), "&M" + kYing + "\r");
  EXPECT_EQ(LeadingShownCharacters(caption, LineBreaks::AsSpaces, 3), "&M" + kYing + "\r\n");
  EXPECT_EQ(LeadingShownCharacters("ab", LineBreaks::Kept, 10), "ab");
  EXPECT_EQ(UpToZero(std::string("ok\0hidden", 9)), "ok");
}

}  // namespace
}  // namespace tavrel
