#pragma once

// What the web engine does on its own inside the main window, made to work as users of a
// desktop browser expect: new windows for target="_blank" and clicked window.open, video and
// its fullscreen mode, downloads into the user's Downloads folder, and links of schemes the
// engine cannot show handed to the desktop only after the user agrees.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>

namespace tavrel {

struct EngineBehaviourHooks {
  // The main window makes the web view fill the whole screen with every other control hidden,
  // then puts everything back exactly as it was.
  std::function<void()> enter_fullscreen;
  std::function<void()> leave_fullscreen;
};

// Connects the engine's signals for `view`, which lives in `main_window`. Call once, right
// after the view is made and before its first navigation.
void AttachEngineBehaviours(WebKitWebView* view, GtkWindow* main_window, EngineBehaviourHooks hooks);

}  // namespace tavrel
