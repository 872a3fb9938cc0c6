#pragma once

// What a failed load of a view becomes. The site's own HTTP error pages are pages, not
// failures; a load that a newer navigation or a stop replaced, that turned into a download or
// that a media player took over did not fail either. A load that failed inside the engine
// itself (its network process had just ended, or it reports a cancellation nobody asked for)
// is tried again first, a few times at most; anything else shows our error page
// (error_page_gtk.h), naming the reason.

#include <webkit2/webkit2.h>

#include <chrono>
#include <string>

#include "engine/pages/load_events_gtk.h"

namespace tavrel {

// Whether a load failed inside the engine itself rather than at the site: its network process
// had just ended, or it reports a cancellation nobody asked for.
bool IsEngineFault(const GError* error);

// After a fault of the engine the address is loaded again, a few times when the fault comes
// back at once (on a machine that is busy beyond its cores, one load in three or four trips over
// the engine's early connection, and three in a row have been seen), but only within a short
// series, so an address that always meets the fault ends in our page.
inline constexpr int kEngineFaultRetries = 5;
inline constexpr std::chrono::seconds kEngineFaultSeriesWithin{5};
// A fault right after the page came again is not tried again.
inline constexpr std::chrono::seconds kRetryAgainAfter{10};

struct FailureAnswer {
  enum class Kind {
    NotAFailure,    // nothing to do: the engine's own handling stands
    TryAgain,       // the address once more
    ShowErrorPage,  // our page, naming `reason`
  };
  Kind kind = Kind::NotAFailure;
  std::string reason;
};

// The answers for one view, which remember the series of faults of the engine.
class FailedLoads {
 public:
  using Clock = std::chrono::steady_clock;

  FailureAnswer Answer(const LoadFailure& failure, Clock::time_point now = Clock::now());
  // A page has been shown in the view (the load committed).
  void PageShown() { shown_since_retry_ = true; }

 private:
  bool TriesAgain(const GError* error, const std::string& address, Clock::time_point now);

  std::string fault_address_;  // the address of the last series of faults
  Clock::time_point series_started_{};
  Clock::time_point last_retry_{};
  int retries_ = 0;
  bool shown_since_retry_ = false;
};

}  // namespace tavrel
