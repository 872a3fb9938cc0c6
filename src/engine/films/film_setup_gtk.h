#pragma once

// How the program's engine plays films. HLS goes through Media Source Extensions with hls.js,
// which the program carries and hands to the site's pages; the engine's own HLS path
// (GStreamer's old hlsdemux, off unless asked for) stays off. Web players pick their path by
// asking the element what it plays, so the answer and the path must agree.
//
// Every frame of the site's pages gets three small scripts before its own:
// film_element_fixes.js (mends of the engine's media element, whoever owns the player) and
// film_watch.js in the page's world (it answers for HLS and sees which element is given a
// film), and film_player.js in a world of the program's own, which asks the program for
// hls.js only when the frame's page hands it a film. A page without a film never parses hls.js.

#include <webkit2/webkit2.h>

#include <string>

#include "engine/films/website_policies_gtk.h"

namespace tavrel {

// The engine processes' setting for films' sound, put into the environment before the first web process
// starts (a value the user has set is kept). Every film's sound goes through one mixer of the
// engine with one sound-server stream: a film's own stream stalled now and then after a seek
// (the sink waited for the sound server while the film's clock, the sink's, stood still, and
// the film with it), which a film whose sound goes to the mixer never waits on.
void PrepareFilmSoundEnvironment();

// The scripts given to the site's pages; empty when the program was built without them.
struct FilmScripts {
  std::string mends;   // the page's world, every frame, first
  std::string watch;   // the page's world, every frame
  std::string player;  // the program's world, every frame
  bool has_hls = false;
  bool complete() const { return !mends.empty() && !watch.empty() && !player.empty() && has_hls; }
};
const FilmScripts& CarriedFilmScripts();

// Gives `view`'s pages on `hosts` (every frame of them) the film scripts, before the page's
// own scripts run, and answers their requests for hls.js. Pages of any other host keep the
// engine as it is. A user content manager shared by several views gets them once.
void OfferFilmPlayback(WebKitWebView* view, const SoundAutoplayHosts& hosts);

}  // namespace tavrel
