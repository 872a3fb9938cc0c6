#pragma once

// A page the user leaves goes into the engine's back/forward cache, so going back shows it at
// once, scrolled and filled in as it was left; its films end with the leaving, each film's
// session-bus connection with it. Each video of a page holds a connection of its own to the
// desktop's session bus, for the desktop's media controls of that film (its MPRIS player); the
// engine (WebKitGTK 2.50) keeps those of the pages it caches open for as long as the page process
// lives, even once the pages are gone from the cache, and it caches pages with `unload`
// listeners too. So before the engine leaves a page, the program asks the page's films to let
// go of their players (film_release.js, in a script world of its own in every frame) and lets
// the engine go on once they have, or after a second. A page that had a film is loaded again
// when the user comes back to it; the film on screen keeps its controls.

#include <webkit2/webkit2.h>

#include <functional>

namespace tavrel {

// Gives `view`'s pages, on every host, the script that lets their films go.
void EndFilmsWhenLeft(WebKitWebView* view);

// Whether `decision` leaves the page on screen for another that the engine will show: a
// main-frame response to be shown, or a step back or forward in the view's history.
bool LeavesPage(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);

// Carries out a held decision; the view and the decision are alive while it runs.
using FilmsReleasedDecider = std::function<void(WebKitWebView*, WebKitPolicyDecision*)>;

// Holds `decision` until the films of the page on screen have let go (at most a second), then
// hands it to `decide`.
void DecideOnceFilmsReleased(WebKitWebView* view, WebKitPolicyDecision* decision, FilmsReleasedDecider decide);

}  // namespace tavrel
