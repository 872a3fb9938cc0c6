#pragma once

// The main window while a page shows something fullscreen: the browser alone over the whole
// screen, the caption bar and the other controls hidden; afterwards everything back where it
// was, the window where the user had moved it.

#include <gtk/gtk.h>

#include <vector>

#include "main_window/layout_area_gtk.h"

namespace tavrel {

// The full size of the screen the window is centred on: the primary monitor, as the screen
// metrics of a desktop give it (the work area would leave out panels).
GdkRectangle ScreenGeometry(GdkDisplay* display);

class FullscreenLayoutGtk {
 public:
  // The window's parts that the layout moves, hides and shows.
  struct Parts {
    GtkWindow* window = nullptr;
    TavrelLayoutArea* area = nullptr;
    GtkWidget* caption = nullptr;
    std::vector<GtkWidget*> controls;  // all but the browser
    GtkWidget* browser = nullptr;      // the browser's host in the area
    GtkWidget* page = nullptr;         // the widget that takes the page's keys
    GdkRectangle browser_place{};      // the browser's rectangle in the window's layout
    int client_height = 0;
  };

  bool active() const { return active_; }
  void Enter(const Parts& parts);
  void Leave(const Parts& parts);
  // Esc while fullscreen: the page is asked to leave (the engine ends its fullscreen and then
  // reports it, which calls Leave); should the key come back unused, the layout leaves itself.
  void AskPageToLeave(const GdkEventKey* event, const Parts& parts);

 private:
  bool active_ = false;
  int saved_x_ = 0, saved_y_ = 0, saved_client_height_ = 0;
  guint32 last_forwarded_escape_time_ = 0;
};

}  // namespace tavrel
