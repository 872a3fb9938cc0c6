#pragma once

// Signals of GTK and GObject that this program connects to (GTK 3 reference), each described
// once: the list below makes both the descriptions and the walk over all of them, so none can
// escape the test that compares them with the registered signals.

#include "gtk/signal_description_gtk.h"

// X(constant, instance type, handler signature without instance and data, signal name)
// clang-format off
#define TAVREL_GTK_SIGNALS(X)                                                                \
  X(kDestroy, GtkWidget, void(), "destroy")                                                  \
  X(kRealize, GtkWidget, void(), "realize")                                                  \
  X(kMap, GtkWidget, void(), "map")                                                          \
  X(kUnmap, GtkWidget, void(), "unmap")                                                      \
  X(kHierarchyChanged, GtkWidget, void(GtkWidget*), "hierarchy-changed")                     \
  X(kWindowStateEvent, GtkWidget, gboolean(GdkEventWindowState*), "window-state-event")      \
  X(kStyleUpdated, GtkWidget, void(), "style-updated")                                       \
  X(kScreenChanged, GtkWidget, void(GdkScreen*), "screen-changed")                           \
  X(kDraw, GtkWidget, gboolean(cairo_t*), "draw")                                            \
  X(kDeleteEvent, GtkWidget, gboolean(GdkEvent*), "delete-event")                            \
  X(kKeyPressEvent, GtkWidget, gboolean(GdkEventKey*), "key-press-event")                    \
  X(kKeyReleaseEvent, GtkWidget, gboolean(GdkEventKey*), "key-release-event")                \
  X(kButtonPressEvent, GtkWidget, gboolean(GdkEventButton*), "button-press-event")           \
  X(kFocusOutEvent, GtkWidget, gboolean(GdkEventFocus*), "focus-out-event")                  \
  X(kNotifyIsActive, GObject, void(GParamSpec*), "notify::is-active")                        \
  X(kSetFocus, GtkWindow, void(GtkWidget*), "set-focus")                                     \
  X(kClicked, GtkButton, void(), "clicked")                                                  \
  X(kActivate, GtkMenuItem, void(), "activate")                                              \
  X(kResponse, GtkDialog, void(gint), "response")
// clang-format on

#define TAVREL_SIGNAL_DESCRIBE(constant, Instance, Signature, name) \
  static constexpr Signal<Instance, Signature> constant{name};
#define TAVREL_SIGNAL_VISIT(constant, ...) visit(constant);
#define TAVREL_SIGNAL_NAME(constant, ...)  inline constexpr const auto& constant = GtkSignalRegistry::constant;

namespace tavrel {

struct GtkSignalRegistry {
  TAVREL_GTK_SIGNALS(TAVREL_SIGNAL_DESCRIBE)

  template <typename Visitor>
  static void ForEach(Visitor&& visit) {
    TAVREL_GTK_SIGNALS(TAVREL_SIGNAL_VISIT)
  }
};

namespace gtk_signals {
TAVREL_GTK_SIGNALS(TAVREL_SIGNAL_NAME)

// Every description above, for the test that compares them with the registered signals.
template <typename Visitor>
void ForEach(Visitor&& visit) {
  GtkSignalRegistry::ForEach(visit);
}
}  // namespace gtk_signals

}  // namespace tavrel

#undef TAVREL_SIGNAL_NAME
#undef TAVREL_SIGNAL_VISIT
#undef TAVREL_SIGNAL_DESCRIBE
#undef TAVREL_GTK_SIGNALS
