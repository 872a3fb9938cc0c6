#pragma once

// What the web engine does on its own inside the main window, made to work as users of a
// desktop browser expect: new windows for target="_blank" and clicked window.open, video and
// its fullscreen mode, downloads into the user's Downloads folder, and links of schemes the
// engine cannot show handed to the desktop only after the user agrees. As a film client it also
// lets the site's own pages start films with sound and keeps the screen awake while one plays.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>

#include "engine/films/website_policies_gtk.h"

namespace tavrel {

struct EngineBehaviourHooks {
  // The main window makes the web view fill the whole screen with every other control hidden,
  // then puts everything back exactly as it was.
  std::function<void()> enter_fullscreen;
  std::function<void()> leave_fullscreen;
  // The site's own hosts, whose pages may start films with sound; pop-ups opened from the view
  // keep the same hosts.
  SoundAutoplayHosts sound_autoplay_hosts;
};

// Settings of the engine's own processes that must be in the environment before the first web
// process starts: how films play (films/film_setup_gtk.h), and a download buffer that does not stop
// them at their first frame (film_start_gtk.h). A value the user has set is kept. Call once at
// start-up, before any thread or web view exists.
void PrepareEngineProcessEnvironment();

// Connects the engine's signals for `view`, which lives in `main_window`. Call once, right
// after the view is made and before its first navigation. Fullscreen: the engine puts the page
// into fullscreen and asks the view's top-level window to go fullscreen itself; the hooks then
// only rearrange the window (hide the other controls, give the view the whole screen, and put
// everything back). The view's page load (pages/page_load_gtk.h) is attached: failed loads show
// our own error page, and so do loads that end without a page and without a failure; a page
// whose process ends is loaded again; the user's addresses go to the engine through it.
// Downloads still running when `main_window` is destroyed are cancelled and their partial
// files removed.
void AttachEngineBehaviours(WebKitWebView* view, GtkWindow* main_window, EngineBehaviourHooks hooks);

}  // namespace tavrel
