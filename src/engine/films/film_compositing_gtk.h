#pragma once

// Pages are composited only while they show a film. Without a GPU the engine composites with
// Mesa's software renderer, which costs every page time to start and tens of MiB, and every
// film frame about twice the CPU; not composited, the engine paints each video frame on the
// page's main thread while the film's video thread waits for it, and a seek that the main
// thread starts meanwhile can miss the video thread's wake-up and wait for it for good: the
// page freezes (WebKitGTK 2.50, its video sink without GL). Composited, the video thread hands
// its frame to the compositor and never waits for the main thread.
//
// So a page that is about to play a film says so (film_compositing.js, posted to the
// `tavrelFilm` script message handler at its first video element's "loadstart"), and its view
// is composited from then on; the first page that its view commits afterwards gets the view's
// own policy back. Views that share a user content manager (a view and the pop-ups it opened)
// share their settings too: they go back only when the committing view is the only one left,
// so a film in another of them keeps its compositing. A view whose policy is already to
// composite (a machine with a GPU) is left as it is.

#include <webkit2/webkit2.h>

namespace tavrel {

// Name of the script message handler a page posts to when it is about to play a film.
inline constexpr char kFilmMessageHandler[] = "tavrelFilm";

// Gives `view`'s pages the script and the handler, once per user content manager.
void CompositeWhileFilmsPlay(WebKitWebView* view);

// The engine processes' setting for compositing in software, put into the environment before
// the first web process starts (a value the user has set is kept): Mesa's software renderer
// draws in the thread that asks it to instead of handing each frame to two threads of its own,
// which a film's frames cost 5 to 10 % more CPU for. It has no effect on a GPU.
void PrepareSoftwareCompositingEnvironment();

}  // namespace tavrel
