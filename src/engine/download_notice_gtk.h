#pragma once

// A small note over a window that says what became of a download. It never takes the keyboard
// focus, blocks nothing, and goes away by itself after a few seconds or when clicked.

#include <gtk/gtk.h>

#include <string>

namespace tavrel {

// The widget name of every notice, so tests and styling can find it among the toplevels.
inline constexpr char kDownloadNoticeName[] = "tavrel-download-notice";

// Shows `text` (UTF-8) near the top right of `over`. Returns the notice window, which destroys
// itself; callers do not keep it.
GtkWidget* ShowDownloadNotice(GtkWindow* over, const std::string& text);

}  // namespace tavrel
