#include "engine/pages/load_watchdog_gtk.h"

#include <algorithm>
#include <exception>
#include <iterator>
#include <memory>
#include <string>
#include <utility>

#include "base/diagnostics.h"
#include "engine/pages/error_page_gtk.h"
#include "gtk/engine_signals_gtk.h"
#include "gtk/glib_owned_gtk.h"
#include "gtk/instance_state_gtk.h"

namespace tavrel {
namespace {

// The ports that browsers keep web pages away from (the Fetch standard's "bad ports"), sorted.
constexpr int kBlockedPorts[] = {
    1,    7,    9,    11,   13,   15,   17,   19,   20,   21,   22,   23,   25,   37,   42,   43,   53,
    69,   77,   79,   87,   95,   101,  102,  103,  104,  109,  110,  111,  113,  115,  117,  119,  123,
    135,  137,  139,  143,  161,  179,  389,  427,  465,  512,  513,  514,  515,  526,  530,  531,  532,
    540,  548,  554,  556,  563,  587,  601,  636,  989,  990,  993,  995,  1719, 1720, 1723, 2049, 3659,
    4045, 4190, 5060, 5061, 6000, 6566, 6665, 6666, 6667, 6668, 6669, 6679, 6697, 10080, 65535};

struct WatchdogState {
  std::function<bool()> may_start_own_load;
  std::chrono::milliseconds limit{kPageAnswerLimit};
  std::string address;  // the web address being loaded, until its page commits or it fails
  guint timer = 0;
  // The load failed inside the engine and its address is about to be loaded again; the wait
  // goes on across that, so the minute counts from the user's request however often the engine
  // trips.
  bool tried_again = false;

  ~WatchdogState() { Disarm(); }
  void Disarm() {
    if (timer != 0) g_source_remove(timer);
    timer = 0;
  }
  // Nothing is being waited for.
  void Forget() {
    Disarm();
    address.clear();
    tried_again = false;
  }
};

constexpr InstanceKey<WatchdogState> kStateKey{"tavrel-load-watchdog"};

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

void Show(WebKitWebView* view, WatchdogState* state, const std::string& reason) {
  const std::string address = std::exchange(state->address, std::string());
  state->Disarm();
  if (DiagnosticsEnabled()) WriteDiagnosticLine("page " + RedactAddress(address) + ": " + reason);
  if (state->may_start_own_load && !state->may_start_own_load()) return;
  LoadErrorPage(view, address, reason);
}

struct TimerData {
  WebKitWebView* view;
  WatchdogState* state;
};

gboolean OnAnswerOverdue(gpointer data) {
  auto* timer = static_cast<TimerData*>(data);
  timer->state->timer = 0;
  try {
    Show(timer->view, timer->state, kNoAnswerReason);
  } catch (const std::exception&) {
    // Out of memory for the page: the view stays as the engine leaves it.
  }
  return G_SOURCE_REMOVE;
}

void Arm(WebKitWebView* view, WatchdogState* state, std::string address) {
  state->Disarm();
  state->address = std::move(address);
  // The timer's data lives as long as the timer; the state (and with it the timer) goes with
  // the view, so the view is alive whenever the timer fires.
  state->timer = g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(state->limit.count()), OnAnswerOverdue,
                                    new TimerData{view, state}, [](gpointer p) { delete static_cast<TimerData*>(p); });
}

void OnLoadChangedUnguarded(WebKitWebView* view, WebKitLoadEvent event, WatchdogState* state) {
  const char* current = webkit_web_view_get_uri(view);
  const std::string uri = current != nullptr ? current : "";
  switch (event) {
    case WEBKIT_LOAD_STARTED:
    case WEBKIT_LOAD_REDIRECTED: {
      // The same address loaded again after a fault of the engine: its wait goes on.
      const bool same_request =
          event == WEBKIT_LOAD_STARTED && state->tried_again && state->timer != 0 && uri == state->address;
      state->tried_again = false;
      if (same_request) return;
      // A redirect is an answer: the wait starts afresh for the next address.
      if (WebUri(uri)) {
        Arm(view, state, uri);
      } else {
        state->Forget();
      }
      return;
    }
    case WEBKIT_LOAD_COMMITTED: {
      state->tried_again = false;
      const std::string asked = std::exchange(state->address, std::string());
      state->Disarm();
      // The engine ends a load that it refuses to make (a blocked port) in an empty page of its
      // own instead of a failure.
      if (!asked.empty() && uri == "about:blank") {
        const auto parsed = WebUri(asked);
        state->address = asked;
        Show(view, state, parsed && IsBlockedPort(PortOf(parsed.get())) ? kBlockedPortReason : "网页无法加载");
      }
      return;
    }
    case WEBKIT_LOAD_FINISHED:
      // The failed load ends too, before its address is loaded again.
      if (!state->tried_again) state->Forget();
      return;
  }
}

void OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, WatchdogState* state) {
  try {
    OnLoadChangedUnguarded(view, event, state);
  } catch (const std::exception&) {
    // Out of memory for an address: this load goes unwatched.
  }
}

// A failure is reported by the engine, and the error page takes it from there; a page process
// that ends has its own handling (page_process_gtk.h). A failure inside the engine is tried
// again by the error page, and the wait goes on.
gboolean OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* failing_uri, GError* error, WatchdogState* state) {
  if (error != nullptr && IsEngineFault(error) && state->timer != 0 && failing_uri != nullptr &&
      state->address == failing_uri) {
    state->tried_again = true;
    return FALSE;
  }
  state->Forget();
  return FALSE;
}

gboolean OnLoadFailedWithTlsErrors(WebKitWebView*, gchar*, GTlsCertificate*, GTlsCertificateFlags, WatchdogState* state) {
  state->Forget();
  return FALSE;
}

// The server has answered, asking who the user is; the engine asks the user, who may take
// their time. The load goes on unwatched from here.
gboolean OnAuthenticate(WebKitWebView*, WebKitAuthenticationRequest*, WatchdogState* state) {
  state->Forget();
  return FALSE;
}

void OnTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, WatchdogState* state) {
  state->Forget();
}

}  // namespace

bool IsBlockedPort(int port) { return std::binary_search(std::begin(kBlockedPorts), std::end(kBlockedPorts), port); }

void WatchLoads(WebKitWebView* view, std::function<bool()> may_start_own_load, std::chrono::milliseconds limit) {
  if (auto* known = KeptOn(view, kStateKey)) {
    known->may_start_own_load = std::move(may_start_own_load);
    known->limit = limit;
    return;
  }
  WatchdogState* state = KeepForLifeOf(view, kStateKey, std::make_unique<WatchdogState>());
  state->may_start_own_load = std::move(may_start_own_load);
  state->limit = limit;
  // Before the error page's handlers, which stop the signal once they have taken a failure.
  ConnectForLifeOf(view, engine_signals::kLoadChanged, OnLoadChanged, state);
  ConnectForLifeOf(view, engine_signals::kLoadFailed, OnLoadFailed, state);
  ConnectForLifeOf(view, engine_signals::kLoadFailedWithTlsErrors, OnLoadFailedWithTlsErrors, state);
  ConnectForLifeOf(view, engine_signals::kAuthenticate, OnAuthenticate, state);
  ConnectForLifeOf(view, engine_signals::kWebProcessTerminated, OnTerminated, state);
}

}  // namespace tavrel
