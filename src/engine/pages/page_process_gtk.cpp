#include "engine/pages/page_process_gtk.h"

namespace tavrel {
namespace {

std::string EndReason(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return "网页占用的内存过多，被结束了";
    case WEBKIT_WEB_PROCESS_CRASHED:
    default:
      return "显示网页的进程意外结束了";
  }
}

}  // namespace

AfterPageProcessEnd DecideAfterPageProcessEnd(std::chrono::steady_clock::duration since_last_end,
                                              AfterPageProcessEnd done_last_time) {
  if (since_last_end >= kPageProcessEndsAgainWithin) return AfterPageProcessEnd::LoadAgain;
  switch (done_last_time) {
    case AfterPageProcessEnd::LoadAgain:
      return AfterPageProcessEnd::ShowErrorPage;
    case AfterPageProcessEnd::ShowErrorPage:
    case AfterPageProcessEnd::LeaveAlone:
      return AfterPageProcessEnd::LeaveAlone;
  }
  return AfterPageProcessEnd::LeaveAlone;
}

std::optional<OwnLoad> PageProcessRecovery::Ended(WebKitWebProcessTerminationReason reason, const std::string& address,
                                                  Clock::time_point now) {
  // Ended on purpose, by the view's owner (the window closing): nothing to recover.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return std::nullopt;
  const auto since = ended_before_ ? now - last_end_ : Clock::duration::max();
  const AfterPageProcessEnd decision = DecideAfterPageProcessEnd(since, done_last_time_);
  ended_before_ = true;
  last_end_ = now;
  done_last_time_ = decision;
  if (address.empty()) return std::nullopt;
  switch (decision) {
    case AfterPageProcessEnd::LoadAgain:
      return OwnLoad{OwnLoad::Kind::Again, address, {}};
    case AfterPageProcessEnd::ShowErrorPage:
      return OwnLoad{OwnLoad::Kind::ErrorPage, address, EndReason(reason)};
    case AfterPageProcessEnd::LeaveAlone:
      break;
  }
  return std::nullopt;
}

}  // namespace tavrel
