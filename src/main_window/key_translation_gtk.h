#pragma once

#include <gtk/gtk.h>

#include "window/keyboard_rules.h"

namespace tavrel {

// Turns a GDK key press into what the keyboard rules read. Letters and digits come from the
// key's unshifted meaning (the hardware key code looked up without Shift, and in the first
// layout group when the active layout gives no Latin letter there), so Alt with a letter works
// whatever keyboard layout is active; keypad digits count as digits while Num Lock is on.
KeyPress TranslateKeyPress(const GdkEventKey* event);

// Alt+F4 asks the window to close, as the system menu's accelerator does; a window manager
// usually takes it first.
bool IsAltF4(const GdkEventKey* event);

}  // namespace tavrel
