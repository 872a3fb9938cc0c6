#pragma once

#include <gtk/gtk.h>

namespace tavrel {

// Gives the window the program's icon at 16, 32 and 128 pixels, from the images compiled into
// the binary, so the program shows it wherever it is installed.
void SetProgramIcon(GtkWindow* window);

}  // namespace tavrel
