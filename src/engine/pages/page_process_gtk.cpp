#include "engine/pages/page_process_gtk.h"

#include <exception>
#include <memory>
#include <string>
#include <utility>

#include "gtk/engine_signals_gtk.h"
#include "engine/pages/error_page_gtk.h"
#include "gtk/instance_state_gtk.h"

namespace tavrel {
namespace {

struct PageProcessState {
  std::function<bool()> may_start_own_load;
  std::chrono::steady_clock::time_point last_end{};
  bool ended_before = false;
  AfterPageProcessEnd done_last_time = AfterPageProcessEnd::LoadAgain;
};

constexpr InstanceKey<PageProcessState> kStateKey{"tavrel-page-process"};

std::string EndReason(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return "网页占用的内存过多，被结束了";
    case WEBKIT_WEB_PROCESS_CRASHED:
    default:
      return "显示网页的进程意外结束了";
  }
}

void OnTerminatedUnguarded(WebKitWebView* view, WebKitWebProcessTerminationReason reason, PageProcessState* state) {
  const auto now = std::chrono::steady_clock::now();
  const auto since = state->ended_before ? now - state->last_end : std::chrono::steady_clock::duration::max();
  const AfterPageProcessEnd decision = DecideAfterPageProcessEnd(since, state->done_last_time);
  state->ended_before = true;
  state->last_end = now;
  state->done_last_time = decision;

  const char* uri = webkit_web_view_get_uri(view);
  const std::string address = uri != nullptr ? uri : "";
  if (address.empty() || decision == AfterPageProcessEnd::LeaveAlone) return;
  if (state->may_start_own_load && !state->may_start_own_load()) return;
  if (decision == AfterPageProcessEnd::LoadAgain) {
    webkit_web_view_load_uri(view, address.c_str());
  } else {
    LoadErrorPage(view, address, EndReason(reason));
  }
}

void OnTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, PageProcessState* state) {
  // Ended on purpose, by the view's owner (the window closing): nothing to recover.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  try {
    OnTerminatedUnguarded(view, reason, state);
  } catch (const std::exception&) {
    // Out of memory for an address: the view stays blank until the next address.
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

void RecoverFromPageProcessEnds(WebKitWebView* view, std::function<bool()> may_start_own_load) {
  if (auto* known = KeptOn(view, kStateKey)) {
    known->may_start_own_load = std::move(may_start_own_load);
    return;
  }
  PageProcessState* state = KeepForLifeOf(view, kStateKey, std::make_unique<PageProcessState>());
  state->may_start_own_load = std::move(may_start_own_load);
  ConnectForLifeOf(view, engine_signals::kWebProcessTerminated, OnTerminated, state);
}

}  // namespace tavrel
