#pragma once

// A page process that ends (a crash, the system's out-of-memory killer, a kill) takes only its
// page with it: the view loads the page again once; should the new process end too within a
// short while, the view shows our error page with a link to try again, and stops there, so a
// page that always kills its process cannot keep the machine busy starting new ones.

#include <webkit2/webkit2.h>

#include <chrono>
#include <optional>
#include <string>

#include "engine/pages/load_events_gtk.h"

namespace tavrel {

// Within this time of the last end, an end counts as "again".
inline constexpr std::chrono::seconds kPageProcessEndsAgainWithin{10};

enum class AfterPageProcessEnd { LoadAgain, ShowErrorPage, LeaveAlone };

// What to do about an end `since_last_end` after the one before (nothing before: a large
// duration), given what was done about that one.
AfterPageProcessEnd DecideAfterPageProcessEnd(std::chrono::steady_clock::duration since_last_end,
                                              AfterPageProcessEnd done_last_time);

// What one view does about the ends of its page process, as its page load (page_load_gtk.h)
// tells them: the load to start for an end that happened `now` to the process showing
// `address`, or nothing.
class PageProcessRecovery {
 public:
  using Clock = std::chrono::steady_clock;

  std::optional<OwnLoad> Ended(WebKitWebProcessTerminationReason reason, const std::string& address,
                               Clock::time_point now = Clock::now());

 private:
  Clock::time_point last_end_{};
  bool ended_before_ = false;
  AfterPageProcessEnd done_last_time_ = AfterPageProcessEnd::LoadAgain;
};

}  // namespace tavrel
