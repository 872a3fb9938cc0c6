#pragma once

// The figures a download shows while it runs: sizes, speed and time left, in the window's
// Chinese, and the speed measured over the last few seconds so that one slow or fast moment
// does not swing the time left about.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "engine/downloads/download_events.h"

namespace tavrel {

// "0 B", "512 B", "1.5 KB", "12.3 MB", "1.07 GB" (powers of 1024).
std::string SizeText(std::uint64_t bytes);
// "1.2 MB/秒"; "" for no speed.
std::string RateText(double bytes_per_second);
// "剩余 12 秒", "剩余 3 分 5 秒", "剩余 1 小时 2 分"; "" when it cannot be told.
std::string TimeLeftText(std::optional<std::chrono::seconds> left);

class TransferRate {
 public:
  using Clock = std::chrono::steady_clock;
  // How far back the speed looks.
  static constexpr std::chrono::milliseconds kSpan{3000};

  // Notes that `received` bytes had arrived in all at `when`.
  void Note(Clock::time_point when, std::uint64_t received);
  // Bytes per second over the span, 0 before two notes half a second apart.
  double BytesPerSecond() const;
  // The time the rest takes at that speed; nothing without a total or a speed.
  std::optional<std::chrono::seconds> TimeLeft(std::uint64_t total) const;

 private:
  std::deque<std::pair<Clock::time_point, std::uint64_t>> notes_;
};

// What a running download's line says: "12.3 MB / 200 MB  1.2 MB/秒  剩余 2 分 40 秒", or with
// an unknown total (0) "12.3 MB  1.2 MB/秒".
std::string ProgressText(std::uint64_t received, std::uint64_t total, const TransferRate& rate);

// The figures of one running download, from its progress: what its line says and how full its
// bar is. They change at most every kInterval, so that a fast download does not redraw its line
// for every piece that arrives.
class DownloadFigures : public DownloadSubscriber {
 public:
  using Clock = TransferRate::Clock;
  static constexpr std::chrono::milliseconds kInterval{250};

  // `show` gets the line's text and its bar's fraction, nothing when the total is not known.
  using Show = std::function<void(const std::string& text, std::optional<double> fraction)>;
  explicit DownloadFigures(Show show, std::function<Clock::time_point()> now = Clock::now);

  void Progressed(const DownloadFacts& facts, std::uint64_t received, std::uint64_t total) override;

 private:
  Show show_;
  std::function<Clock::time_point()> now_;
  TransferRate rate_;
  std::optional<Clock::time_point> last_shown_;
};

}  // namespace tavrel
