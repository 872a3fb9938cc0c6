// Handlers that Connect must refuse at compile time, one per build of this file (the case is
// chosen by a definition); tests/gui/CMakeLists.txt builds each and expects the compiler's
// refusal. The correct case must build.

#include "gtk/engine_signals_gtk.h"

namespace tavrel {

void Cases(WebKitWebView* view, GtkWindow* window, int* number) {
  (void)view, (void)window, (void)number;
#if defined(TAVREL_SHAPE_CORRECT)
  Connect(view, engine_signals::kWebProcessTerminated,
          [](WebKitWebView*, WebKitWebProcessTerminationReason, int*) {}, number).Release();
#elif defined(TAVREL_SHAPE_REASON_LEFT_OUT)
  // The handler that once took the termination reason for its data.
  Connect(view, engine_signals::kWebProcessTerminated, [](WebKitWebView*, gpointer) {}, nullptr).Release();
#elif defined(TAVREL_SHAPE_WRONG_PARAMETER)
  Connect(view, engine_signals::kLoadChanged, [](WebKitWebView*, gchar*, gpointer) {}, nullptr).Release();
#elif defined(TAVREL_SHAPE_WRONG_RETURN)
  Connect(view, engine_signals::kLoadFailed, [](WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer) {},
          nullptr).Release();
#elif defined(TAVREL_SHAPE_WRONG_INSTANCE)
  Connect(window, gtk_signals::kDestroy, [](GtkWidget*, gpointer) {}, nullptr).Release();
#elif defined(TAVREL_SHAPE_WRONG_DATA)
  Connect(view, engine_signals::kClose, [](WebKitWebView*, GtkWindow*) {}, number).Release();
#elif defined(TAVREL_SHAPE_CAPTURES)
  Connect(view, engine_signals::kClose, [number](WebKitWebView*, gpointer) { (void)number; }, nullptr).Release();
#endif
}

}  // namespace tavrel
