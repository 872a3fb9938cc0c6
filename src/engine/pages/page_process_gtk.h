#pragma once

// A page process that ends (a crash, the system's out-of-memory killer, a kill) takes only its
// page with it: the view loads the page again once; should the new process end too within a
// short while, the view shows our error page with a link to try again, and stops there, so a
// page that always kills its process cannot keep the machine busy starting new ones.

#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>

namespace tavrel {

// Within this time of the last end, an end counts as "again".
inline constexpr std::chrono::seconds kPageProcessEndsAgainWithin{10};

enum class AfterPageProcessEnd { LoadAgain, ShowErrorPage, LeaveAlone };

// What to do about an end `since_last_end` after the one before (nothing before: a large
// duration), given what was done about that one.
AfterPageProcessEnd DecideAfterPageProcessEnd(std::chrono::steady_clock::duration since_last_end,
                                              AfterPageProcessEnd done_last_time);

// Watches `view`'s page process. `may_start_own_load` (may be empty) is asked right before the
// view starts loading on its own; see EngineBehaviourHooks.
void RecoverFromPageProcessEnds(WebKitWebView* view, std::function<bool()> may_start_own_load);

}  // namespace tavrel
