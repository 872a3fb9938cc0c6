#include "main_window/main_loop_gtk.h"

#include <gtk/gtk.h>

#include "window/pending_events.h"

namespace tavrel {

void HandlePendingEventsOnce() {
  for (int i = 0; i < kMostPendingEventsAtOnce && gtk_events_pending(); ++i) gtk_main_iteration_do(FALSE);
}

}  // namespace tavrel
