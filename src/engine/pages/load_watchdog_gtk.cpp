#include "engine/pages/load_watchdog_gtk.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <utility>

#include "base/diagnostics.h"
#include "engine/pages/error_page_gtk.h"
#include "gtk/glib_owned_gtk.h"

namespace tavrel {
namespace {

// The ports that browsers keep web pages away from (the Fetch standard's "bad ports"), sorted.
// clang-format off
constexpr int kBlockedPorts[] = {
    1,    7,    9,    11,   13,   15,   17,   19,   20,   21,   22,   23,   25,   37,   42,   43,   53,
    69,   77,   79,   87,   95,   101,  102,  103,  104,  109,  110,  111,  113,  115,  117,  119,  123,
    135,  137,  139,  143,  161,  179,  389,  427,  465,  512,  513,  514,  515,  526,  530,  531,  532,
    540,  548,  554,  556,  563,  587,  601,  636,  989,  990,  993,  995,  1719, 1720, 1723, 2049, 3659,
    4045, 4190, 5060, 5061, 6000, 6566, 6665, 6666, 6667, 6668, 6669, 6679, 6697, 10080, 65535};
// clang-format on

// The parsed address when it is one of the web's own (http, https), else nothing.
GUriOwned WebUri(const std::string& address) {
  GUriOwned uri(g_uri_parse(address.c_str(), G_URI_FLAGS_NONE, nullptr));
  if (!uri) return uri;
  const char* scheme = g_uri_get_scheme(uri.get());
  if (g_ascii_strcasecmp(scheme, "http") != 0 && g_ascii_strcasecmp(scheme, "https") != 0) uri.reset();
  return uri;
}

int PortOf(GUri* uri) {
  const int port = g_uri_get_port(uri);
  if (port > 0) return port;
  return g_ascii_strcasecmp(g_uri_get_scheme(uri), "https") == 0 ? 443 : 80;
}

}  // namespace

bool IsBlockedPort(int port) { return std::binary_search(std::begin(kBlockedPorts), std::end(kBlockedPorts), port); }

LoadWatchdog::LoadWatchdog(Show show, std::chrono::milliseconds limit) : show_(std::move(show)), limit_(limit) {}

LoadWatchdog::~LoadWatchdog() = default;

void LoadWatchdog::Disarm() { timer_.Cancel(); }

void LoadWatchdog::Forget() {
  Disarm();
  address_.clear();
  tried_again_ = false;
}

void LoadWatchdog::Arm(std::string address) {
  Disarm();
  address_ = std::move(address);
  // The watchdog goes with its view's page load, and takes its timer with it.
  timer_ = SourceOwner::Timeout("the page's answer overdue", limit_, OnAnswerOverdue, this);
}

void LoadWatchdog::ShowFor(std::string address, const std::string& reason) {
  address_.clear();
  Disarm();
  if (DiagnosticsEnabled()) WriteDiagnosticLine("page " + RedactAddress(address) + ": " + reason);
  show_(address, reason);
}

// Out of memory for the page: the source's guard stops it, and the view stays as the engine
// leaves it.
void LoadWatchdog::OnAnswerOverdue(LoadWatchdog* watchdog) { watchdog->ShowFor(watchdog->address_, kNoAnswerReason); }

void LoadWatchdog::Step(LoadStep step, const std::string& address) {
  switch (step) {
    case LoadStep::Started:
    case LoadStep::Redirected: {
      // The same address loaded again after a fault of the engine: its wait goes on.
      const bool same_request = step == LoadStep::Started && tried_again_ && timer_.Pending() && address == address_;
      tried_again_ = false;
      if (same_request) return;
      // A redirect is an answer: the wait starts afresh for the next address.
      if (WebUri(address)) {
        Arm(address);
      } else {
        Forget();
      }
      return;
    }
    case LoadStep::Committed: {
      tried_again_ = false;
      std::string asked = std::exchange(address_, std::string());
      Disarm();
      // The engine ends a load that it refuses to make (a blocked port) in an empty page of its
      // own instead of a failure.
      if (!asked.empty() && address == "about:blank") {
        const auto parsed = WebUri(asked);
        ShowFor(std::move(asked), parsed && IsBlockedPort(PortOf(parsed.get())) ? kBlockedPortReason : "网页无法加载");
      }
      return;
    }
    case LoadStep::Finished:
      // The failed load ends too, before its address is loaded again.
      if (!tried_again_) Forget();
      return;
  }
}

// A failure is reported by the engine, and the error page takes it from there. A failure inside
// the engine that is tried again keeps the wait going.
void LoadWatchdog::Failed(const std::string& address, bool tried_again) {
  if (tried_again && timer_.Pending() && address == address_) {
    tried_again_ = true;
    return;
  }
  Forget();
}

}  // namespace tavrel
