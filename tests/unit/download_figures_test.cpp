// The figures of a running download: sizes that keep their width, a speed over the last few
// seconds, and a time left that follows it.

#include "engine/downloads/download_figures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavrel {
namespace {

using namespace std::chrono_literals;

TEST(DownloadFigures, SizesSpeedsAndTimesReadAsTheWindowWrites) {
  struct Case {
    std::uint64_t bytes;
    const char* text;
  };
  // clang-format off
  const Case sizes[] = {{0, "0 B"},          {1023, "1023 B"},          {1024, "1.00 KB"},
                        {1536, "1.50 KB"},   {10 * 1024 + 1023, "10.9 KB"}, {200ULL << 20, "200 MB"},
                        {(1ULL << 30) + (1ULL << 29), "1.50 GB"}, {(5ULL << 40), "5.00 TB"}};
  // clang-format on
  for (const Case& c : sizes) EXPECT_EQ(SizeText(c.bytes), c.text) << c.bytes;

  EXPECT_EQ(RateText(0), "");
  EXPECT_EQ(RateText(1.5 * 1024 * 1024), "1.50 MB/秒");

  struct Left {
    std::optional<std::chrono::seconds> left;
    const char* text;
  };
  // clang-format off
  const Left lefts[] = {{std::nullopt, ""},       {0s, "剩余 0 秒"},          {59s, "剩余 59 秒"},
                        {60s, "剩余 1 分 0 秒"},  {3599s, "剩余 59 分 59 秒"}, {3600s + 120s, "剩余 1 小时 2 分"},
                        {400h, "剩余 超过 99 小时"}};
  // clang-format on
  for (const Left& c : lefts) EXPECT_EQ(TimeLeftText(c.left), c.text);
}

TEST(DownloadFigures, SpeedAndTimeLeftFollowTheLastSecondsOnly) {
  const auto start = TransferRate::Clock::time_point{} + 1h;
  TransferRate rate;
  EXPECT_EQ(rate.BytesPerSecond(), 0.0);
  EXPECT_FALSE(rate.TimeLeft(1000).has_value());
  rate.Note(start, 0);
  rate.Note(start + 100ms, 100);
  EXPECT_EQ(rate.BytesPerSecond(), 0.0) << "too short a span to tell";

  // 1 MiB a second for ten seconds, then a tenth of that: after the span only the slow part
  // counts.
  for (int i = 1; i <= 100; ++i) rate.Note(start + i * 100ms, static_cast<std::uint64_t>(i) * (1 << 20) / 10);
  EXPECT_NEAR(rate.BytesPerSecond(), 1 << 20, 1.0);
  const std::uint64_t at_ten = 10ULL << 20;
  ASSERT_TRUE(rate.TimeLeft(20ULL << 20).has_value());
  EXPECT_EQ(rate.TimeLeft(20ULL << 20)->count(), 10);
  for (int i = 1; i <= 40; ++i)
    rate.Note(start + 10s + i * 100ms, at_ten + static_cast<std::uint64_t>(i) * (1 << 20) / 100);
  EXPECT_NEAR(rate.BytesPerSecond(), (1 << 20) / 10.0, 2000.0);
  EXPECT_EQ(ProgressText(5 << 20, 0, TransferRate{}), "5.00 MB") << "an unknown total and no speed yet";
  EXPECT_NE(ProgressText(at_ten, 20ULL << 20, rate).find("10.0 MB / 20.0 MB  102 KB/秒  剩余 1 分"), std::string::npos)
      << ProgressText(at_ten, 20ULL << 20, rate);

  // A download that starts again from nothing starts a new measure.
  rate.Note(start + 15s, 10);
  EXPECT_EQ(rate.BytesPerSecond(), 0.0);
}

// A line's figures follow its download's progress: each change reaches the line at most every
// DownloadFigures::kInterval, its bar only when the total is known.
TEST(DownloadFigures, ALineHearsItsProgressAtMostEveryInterval) {
  auto now = TransferRate::Clock::time_point{} + 1h;
  struct Shown {
    std::string text;
    std::optional<double> fraction;
  };
  std::vector<Shown> shown;
  DownloadFigures figures(
      [&](const std::string& text, std::optional<double> fraction) {
        shown.push_back({text, fraction});
      },
      [&] { return now; });
  const DownloadFacts facts{"http://site/film.mp4", "film.mp4", "/home/u/Downloads", "film.mp4"};

  struct Step {
    std::chrono::milliseconds after;  // since the step before
    std::uint64_t received;
    std::uint64_t total;
    bool reaches_the_line;
  };
  // clang-format off
  const Step steps[] = {
      {0ms, 0, 4 << 20, true},            // the first progress shows at once
      {100ms, 100 << 10, 4 << 20, false},  // too soon after it
      {149ms, 200 << 10, 4 << 20, false},
      {1ms, 256 << 10, 4 << 20, true},     // 250 ms after the last shown
      {750ms, 1 << 20, 4 << 20, true},
      {250ms, 8 << 20, 4 << 20, true},     // more than announced: the bar stays full
  };
  // clang-format on
  std::size_t expected = 0;
  for (const Step& step : steps) {
    now += step.after;
    figures.Progressed(facts, step.received, step.total);
    if (step.reaches_the_line) ++expected;
    ASSERT_EQ(shown.size(), expected) << "at " << step.received;
  }
  EXPECT_EQ(shown[0].text, "0 B / 4.00 MB");
  ASSERT_TRUE(shown[1].fraction.has_value());
  EXPECT_DOUBLE_EQ(*shown[1].fraction, 1.0 / 16);
  EXPECT_NE(shown[2].text.find("1.00 MB / 4.00 MB  1.00 MB/秒  剩余 3 秒"), std::string::npos) << shown[2].text;
  EXPECT_DOUBLE_EQ(*shown[3].fraction, 1.0);

  // An unknown size gives no fraction: the line shows a moving bar.
  DownloadFigures unknown(
      [&](const std::string& text, std::optional<double> fraction) {
        shown.push_back({text, fraction});
      },
      [&] { return now; });
  unknown.Progressed(facts, 5 << 20, 0);
  EXPECT_EQ(shown.back().text, "5.00 MB");
  EXPECT_FALSE(shown.back().fraction.has_value());
}

}  // namespace
}  // namespace tavrel
