#pragma once

// The main window's frame on the screen: exactly its fixed outer size, centred, and offered to
// a window manager for moving and closing only.

#include <gtk/gtk.h>

#include "main_window/layout_area_gtk.h"

namespace tavrel {

// The client area's height as the area asks for it.
int ClientAreaHeight(TavrelLayoutArea* area);

// The caption bar takes what it needs; the client area gets the rest of the layout's outer
// size. If the window then comes out at another size (a theme with other decorations), the
// client area makes up the difference. Realizes the window.
void FitToOuterSize(GtkWindow* window, GtkWidget* caption_bar, TavrelLayoutArea* area);

// Moves the window to the centre of the screen it is on, as the layout places it.
void CentreOnScreen(GtkWindow* window);

// On "realize": tells a window manager that the window may be moved and closed, nothing else,
// and that it draws its own caption.
void OfferOnlyMoveAndClose(GtkWidget* window);

}  // namespace tavrel
