#pragma once

// How the program's engine plays films. HLS (.m3u8) goes through Media Source Extensions with
// hls.js, which the program carries and hands to the site's pages; the engine's own HLS path
// (GStreamer's old hlsdemux, off unless asked for) stays off. Web players pick their path by
// asking the element what it plays, so the answer and the path must agree.

#include <webkit2/webkit2.h>

#include <string>

#include "engine/website_policies_gtk.h"

namespace tavrel {

// The engine processes' media settings, put into the environment before the first web process
// starts (a value the user has set is kept). Every film's sound goes through one mixer of the
// engine with one sound-server stream: a film's own stream stalled now and then after a seek
// (the sink waited for the sound server while the film's clock, the sink's, stood still, and
// the film with it), which a film whose sound goes to the mixer never waits on.
void PrepareMediaEnvironment();

// The script given to the site's pages: hls.js and the part that lets a page's
// <video src="....m3u8"> (property, attribute or <source>) play through it. Empty when the
// program was built without it.
const std::string& StreamPlaybackScript();

// Gives `view`'s pages on `hosts` (every frame of them) the stream playback script, before the
// page's own scripts run. Pages of any other host keep the engine as it is. A user content
// manager shared by several views gets the script once.
void OfferStreamPlayback(WebKitWebView* view, const SoundAutoplayHosts& hosts);

// Gives `view`'s pages on `hosts` (every frame of them) the program's mends of the engine's media
// element (media_element_fixes.js): a seek made before a film's first frame that the engine
// leaves unfinished is sent again, and a <track> without src fails to load as in a browser. It
// must be offered before the stream playback script, so it reads the element's own properties.
void OfferMediaElementFixes(WebKitWebView* view, const SoundAutoplayHosts& hosts);

}  // namespace tavrel
