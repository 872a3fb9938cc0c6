#pragma once

// The web engine's process-wide side: where it keeps cookies, cache and local storage, whether
// its web processes run in a sandbox, and how it composites.

#include <webkit2/webkit2.h>

#include <string>

#include "gtk/gobject_ref_gtk.h"

namespace tavrel {

struct WebEngineChoices {
  bool sandbox = false;  // web processes run inside bubblewrap
  WebKitHardwareAccelerationPolicy acceleration = WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS;
  std::string page_extension_directory;  // loaded into every page process; empty: none
};

// What this machine allows: the sandbox wherever bubblewrap and the D-Bus proxy are installed
// (without them, one line on stderr says so, once per process), and accelerated compositing
// wherever a GPU render node exists; without one, only a page that plays a film is composited
// (film_compositing_gtk.h); and the program's own page module where it is installed
// (page_extension_gtk.h).
WebEngineChoices ChooseWebEngineSettings();

// A context whose data lives under $XDG_DATA_HOME/tavrel and $XDG_CACHE_HOME/tavrel (both made
// or tightened to 0700 first), with cookies kept in an SQLite file there, so a login survives a
// restart.
GObjectRef<WebKitWebContext> MakeWebContext(const WebEngineChoices& choices);

}  // namespace tavrel
