#pragma once

// Loads that end without a page and without a word from the engine. The engine reports most
// failed loads (see error_page_gtk.h), but not all: a server that accepts the connection and
// then never answers keeps a load going for as long as the connection lasts, and an address on
// a port that browsers refuse to use ends in an empty page instead of a failure. Either way the
// user would look at white. This watchdog shows our error page for both: a load that has neither
// shown its page's first bytes nor failed within kPageAnswerLimit, and a web address that the
// engine replaced by an empty page.

#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <string>

#include "engine/pages/load_events_gtk.h"
#include "gtk/source_gtk.h"

namespace tavrel {

// How long a load may wait for its page, counted from the request (a try again after a fault
// of the engine, see error_page_gtk.h, goes on counting). The engine sets no bound of its own on
// a server that has taken the request and sends nothing back, nor on a TLS handshake that the
// server never answers: it gives up on such a handshake after about 10 s only when the load has
// taken over the connection that the engine opened ahead of it, and a load that opened a
// connection of its own waits in the handshake for as long as the connection lasts. Browsers
// wait minutes for such a server. One minute is far beyond any page that is merely slow (a
// redirect starts the wait afresh, and the first bytes of the page end it), and far less than a
// user waits in front of a white window.
inline constexpr std::chrono::seconds kPageAnswerLimit{60};

// Whether web pages may not use `port`: the list of ports that browsers refuse (mail, news,
// file-sharing and other services whose protocols a request could be made to speak).
bool IsBlockedPort(int port);

// Watches the loads of one view, as its page load (page_load_gtk.h) tells them. `show`
// shows our error page for an address that got no page, naming the reason; it is called from
// a step or from the main loop once the wait is over.
class LoadWatchdog {
 public:
  using Show = std::function<void(const std::string& address, const std::string& reason)>;

  explicit LoadWatchdog(Show show, std::chrono::milliseconds limit = kPageAnswerLimit);
  ~LoadWatchdog();
  LoadWatchdog(const LoadWatchdog&) = delete;
  LoadWatchdog& operator=(const LoadWatchdog&) = delete;

  // The wait for loads that start from now on.
  void SetLimit(std::chrono::milliseconds limit) { limit_ = limit; }

  // A step of the view's load, the view's address being `address` now.
  void Step(LoadStep step, const std::string& address);
  // A load of `address` failed; `tried_again`: the address is being loaded once more after a
  // fault of the engine, and the wait goes on across that.
  void Failed(const std::string& address, bool tried_again);
  // The load goes on unwatched (the server asks who the user is, and the user may take their
  // time), or has ended without a step of its own (its page process went).
  void Forget();

 private:
  static void OnAnswerOverdue(LoadWatchdog* watchdog);
  void Arm(std::string address);
  void Disarm();
  void ShowFor(std::string address, const std::string& reason);

  Show show_;
  std::chrono::milliseconds limit_;
  std::string address_;  // the web address being loaded, until its page commits or it fails
  SourceOwner timer_;
  // The load failed inside the engine and its address is about to be loaded again; the wait
  // goes on across that, so the minute counts from the user's request however often the engine
  // trips.
  bool tried_again_ = false;
};

}  // namespace tavrel
