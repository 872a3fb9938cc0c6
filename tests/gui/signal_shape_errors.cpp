// Handlers that Connect must refuse at compile time, and main-loop callbacks that SourceOwner
// must refuse, one per build of this file (the case is chosen by a definition);
// tests/gui/CMakeLists.txt builds each and expects the compiler's refusal. The correct case
// must build.

#include <memory>

#include "gtk/engine_signals_gtk.h"
#include "gtk/source_gtk.h"

namespace tavrel {

void Cases(WebKitWebView* view, GtkWindow* window, int* number) {
  (void)view, (void)window, (void)number;
  // clang-format off
#if defined(TAVREL_SHAPE_CORRECT)
  ConnectForLifeOf(view, engine_signals::kWebProcessTerminated,
                   [](WebKitWebView*, WebKitWebProcessTerminationReason, int*) {}, number);
  ConnectForLifeOf(view, engine_signals::kClose, [](WebKitWebView*, int*) {}, std::make_shared<int>(1));
  const SignalConnection owned = Connect(view, engine_signals::kClose, [](WebKitWebView*, int*) {}, number);
  const SourceOwner once = SourceOwner::Idle("once", [](int*) {}, number);
  const SourceOwner repeated =
      SourceOwner::Timeout("repeated", std::chrono::seconds(1), [](int*) -> gboolean { return FALSE; }, number);
  SourceOwner::Idle("shared", [](int*) {}, std::make_shared<int>(1)).Detach();
#elif defined(TAVREL_SHAPE_REASON_LEFT_OUT)
  // The handler that once took the termination reason for its data.
  ConnectForLifeOf(view, engine_signals::kWebProcessTerminated, [](WebKitWebView*, gpointer) {}, nullptr);
#elif defined(TAVREL_SHAPE_WRONG_PARAMETER)
  ConnectForLifeOf(view, engine_signals::kLoadChanged, [](WebKitWebView*, gchar*, gpointer) {}, nullptr);
#elif defined(TAVREL_SHAPE_WRONG_RETURN)
  ConnectForLifeOf(view, engine_signals::kLoadFailed, [](WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer) {},
                   nullptr);
#elif defined(TAVREL_SHAPE_WRONG_INSTANCE)
  ConnectForLifeOf(window, gtk_signals::kDestroy, [](GtkWidget*, gpointer) {}, nullptr);
#elif defined(TAVREL_SHAPE_WRONG_DATA)
  ConnectForLifeOf(view, engine_signals::kClose, [](WebKitWebView*, GtkWindow*) {}, number);
#elif defined(TAVREL_SHAPE_WRONG_SHARED_DATA)
  ConnectForLifeOf(view, engine_signals::kClose, [](WebKitWebView*, GtkWindow*) {}, std::make_shared<int>(1));
#elif defined(TAVREL_SHAPE_CAPTURES)
  ConnectForLifeOf(view, engine_signals::kClose, [number](WebKitWebView*, gpointer) { (void)number; }, nullptr);
#elif defined(TAVREL_SHAPE_UNREGISTERED)
  // A description outside the registries would escape the test that holds them against the
  // library's signals.
  ConnectForLifeOf(view, Signal<WebKitWebView, void()>{"close"}, [](WebKitWebView*, gpointer) {}, nullptr);
#elif defined(TAVREL_SHAPE_SOURCE_WRONG_RETURN)
  // A callback that returns what GLib would read as "go on" or "stop" by accident.
  const SourceOwner source = SourceOwner::Idle("wrong", [](int*) { return 1.5; }, number);
#elif defined(TAVREL_SHAPE_SOURCE_WRONG_DATA)
  const SourceOwner source = SourceOwner::Idle("wrong", [](GtkWindow*) {}, number);
#elif defined(TAVREL_SHAPE_SOURCE_CAPTURES)
  const SourceOwner source = SourceOwner::Idle("wrong", [number](int*) { (void)number; }, number);
#endif
  // clang-format on
}

}  // namespace tavrel
