#pragma once

// What a key press means for closing the main window, asked before the keyboard rules run:
// when a key comes for the window, when one is held back during a read (a close acts at once)
// and when a held key is about to be replayed to a page. The plain Esc of the rules closes,
// except while a page shows something fullscreen, when it ends that instead.

#include "window/keyboard_rules.h"

namespace tavrel {

enum class CloseKeyMeaning {
  None,              // nothing to do with closing: the keyboard rules decide
  ClosesWindow,      // the window closes, exactly as by its close box
  LeavesFullscreen,  // the page leaves fullscreen; the window stays
};

// `system_close` is the platform's own close accelerator (Alt+F4), which only the front end
// can tell from its native event; `page_fullscreen` whether a page shows something fullscreen.
CloseKeyMeaning MeaningForClosing(const KeyPress& key, bool system_close, bool page_fullscreen);

}  // namespace tavrel
