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

// Watches every load of `view`. `may_start_own_load` (may be empty) is asked right before the
// watchdog shows its page; see EngineBehaviourHooks. Called again for the same view, it takes
// the new values.
void WatchLoads(WebKitWebView* view, std::function<bool()> may_start_own_load,
                std::chrono::milliseconds limit = kPageAnswerLimit);

}  // namespace tavrel
