/*
 * Turns a download's byte counts into the short line its user reads. Progressed lets a report
 * through at most once per interval, notes it in a TransferRate and passes the line and the bar's
 * fraction to the callback. The rate keeps a sliding window of notes, from which speed and time
 * left are derived. A figure that cannot be told becomes an empty string, which ProgressText
 * leaves out.
 */
#include "engine/downloads/download_figures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tavrel {

std::string SizeText(std::uint64_t bytes) {
  static const char* const kUnits[] = {"B", "KB", "MB", "GB", "TB"};
  if (bytes < 1024) return std::to_string(bytes) + " B";
  double value = static_cast<double>(bytes);
  std::size_t unit = 0;
  while (value >= 1024.0 && unit + 1 < std::size(kUnits)) {
    value /= 1024.0;
    ++unit;
  }
  // Three figures at most, so the line keeps its width while the number grows.
  char text[32];
  // Rounding down first keeps printf from rounding up past a limit: 1023.9 KB shows as "1023 KB",
  // not "1024 KB", and 9.999 MB as "9.99 MB", not "10.00 MB".
  if (value >= 100.0) {
    std::snprintf(text, sizeof text, "%.0f %s", std::floor(value), kUnits[unit]);
  } else if (value >= 10.0) {
    std::snprintf(text, sizeof text, "%.1f %s", std::floor(value * 10.0) / 10.0, kUnits[unit]);
  } else {
    std::snprintf(text, sizeof text, "%.2f %s", std::floor(value * 100.0) / 100.0, kUnits[unit]);
  }
  return text;
}

std::string RateText(double bytes_per_second) {
  // Written as a negation so that NaN is turned away too; converting it to an integer would be
  // undefined.
  if (!(bytes_per_second >= 1.0)) return {};
  return SizeText(static_cast<std::uint64_t>(bytes_per_second)) + "/秒";
}

std::string TimeLeftText(std::optional<std::chrono::seconds> left) {
  if (!left || left->count() < 0) return {};
  const long long total = left->count();
  // 3725 seconds give 1 hour, 2 minutes and 5 seconds; once there are hours, the seconds are not
  // shown.
  const long long hours = total / 3600;
  const long long minutes = total % 3600 / 60;
  const long long seconds = total % 60;
  if (hours > 99) return "剩余 超过 99 小时";
  if (hours > 0) return "剩余 " + std::to_string(hours) + " 小时 " + std::to_string(minutes) + " 分";
  if (minutes > 0) return "剩余 " + std::to_string(minutes) + " 分 " + std::to_string(seconds) + " 秒";
  return "剩余 " + std::to_string(seconds) + " 秒";
}

std::string ProgressText(std::uint64_t received, std::uint64_t total, const TransferRate& rate) {
  std::string text = SizeText(received);
  if (total > 0) text += " / " + SizeText(total);
  const std::string speed = RateText(rate.BytesPerSecond());
  if (!speed.empty()) text += "  " + speed;
  const std::string left = TimeLeftText(rate.TimeLeft(total));
  // TimeLeft answers zero seconds once everything has arrived, so without the second test the line
  // would end in "剩余 0 秒".
  if (!left.empty() && total > received) text += "  " + left;
  return text;
}

void TransferRate::Note(Clock::time_point when, std::uint64_t received) {
  // A smaller count than the last would make the unsigned subtraction in BytesPerSecond wrap to a
  // huge speed.
  if (!notes_.empty() && received < notes_.back().second) notes_.clear();  // started again
  // With notes at 0, 1, 2, 3 and 4 seconds, the one at 0 goes and the speed is measured from 1 to
  // 4.
  notes_.emplace_back(when, received);
  // Keep one note older than the span, so the span is always covered once it has passed.
  while (notes_.size() > 2 && when - notes_[1].first >= kSpan) notes_.pop_front();
}

double TransferRate::BytesPerSecond() const {
  if (notes_.size() < 2) return 0.0;
  const auto span = notes_.back().first - notes_.front().first;
  const double seconds = std::chrono::duration<double>(span).count();
  // Also keeps the division below away from a zero span.
  if (seconds < 0.5) return 0.0;
  return static_cast<double>(notes_.back().second - notes_.front().second) / seconds;
}

std::optional<std::chrono::seconds> TransferRate::TimeLeft(std::uint64_t total) const {
  const double rate = BytesPerSecond();
  if (total == 0 || notes_.empty() || rate < 1.0) return std::nullopt;
  const std::uint64_t received = notes_.back().second;
  if (received >= total) return std::chrono::seconds(0);
  // Rounded up, so unfinished downloads never show zero: 1000 bytes at 300 a second give 4
  // seconds.
  return std::chrono::seconds(static_cast<long long>(std::ceil(static_cast<double>(total - received) / rate)));
}

DownloadFigures::DownloadFigures(Show show, std::function<Clock::time_point()> now)
    : show_(std::move(show)), now_(std::move(now)) {}

void DownloadFigures::Progressed(const DownloadFacts&, std::uint64_t received, std::uint64_t total) {
  const Clock::time_point now = now_();
  // Reports skipped here are not noted either, which also keeps the rate's queue short.
  if (last_shown_ && now - *last_shown_ < kInterval) return;
  last_shown_ = now;
  rate_.Note(now, received);
  std::optional<double> fraction;
  if (total > 0) fraction = std::min(1.0, static_cast<double>(received) / static_cast<double>(total));
  if (show_) show_(ProgressText(received, total, rate_), fraction);
}

}  // namespace tavrel
