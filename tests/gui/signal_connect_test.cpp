// The typed signal connections: every description agrees with the signal the library
// registered (count and kind of parameters, return), a wrong description is told apart, and a
// connection delivers the arguments and ends with its owner.

#include <gtest/gtest.h>

#include <string>

#include "gtk/signal_gtk.h"
#include "gtk/engine_signals_gtk.h"

namespace tavrel {
namespace {

TEST(SignalDescriptions, EveryOneMatchesTheRegisteredSignal) {
  int described = 0;
  auto check = [&](const auto& signal) {
    ++described;
    EXPECT_EQ(SignalShapeProblem(signal), "") << signal.name;
  };
  gtk_signals::ForEach(check);
  engine_signals::ForEach(check);
  EXPECT_GT(described, 0);
}

TEST(SignalDescriptions, AWrongDescriptionIsToldApart) {
  struct Case {
    std::string problem;
    const char* names;  // a word the explanation must hold
  };
  const Case cases[] = {
      // The description this program once lived with: no termination reason.
      {SignalShapeProblem(Signal<WebKitWebView, void()>{"web-process-terminated"}), "passes 1 parameters"},
      {SignalShapeProblem(Signal<WebKitWebView, void(gchar*)>{"load-changed"}), "parameter 1"},
      {SignalShapeProblem(Signal<WebKitWebView, void(WebKitLoadEvent, gchar*, GError*)>{"load-failed"}), "returns"},
      {SignalShapeProblem(Signal<GtkWidget, gboolean(GdkEventKey*, int)>{"key-press-event"}), "passes 1"},
      {SignalShapeProblem(Signal<GtkWidget, void()>{"no-such-signal"}), "has no signal"},
      {SignalShapeProblem(Signal<GtkButton, void()>{"notify::label"}), "passes 1"},
  };
  for (const Case& c : cases) {
    EXPECT_NE(c.problem.find(c.names), std::string::npos) << c.problem;
  }
}

TEST(SignalConnections, DeliverTheArgumentsAndEndWithTheirOwner) {
  GtkWidget* dialog = gtk_dialog_new();
  g_object_ref_sink(dialog);
  struct Seen {
    int calls = 0;
    gint response = 0;
  } seen;
  auto on_response = [](GtkDialog*, gint response, Seen* out) {
    ++out->calls;
    out->response = response;
  };
  {
    const SignalConnection connection = Connect(GTK_DIALOG(dialog), gtk_signals::kResponse, on_response, &seen);
    gtk_dialog_response(GTK_DIALOG(dialog), 42);
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.response, 42);
  }
  gtk_dialog_response(GTK_DIALOG(dialog), 7);
  EXPECT_EQ(seen.calls, 1) << "the owner went, and the handler with it";

  Connect(GTK_DIALOG(dialog), gtk_signals::kResponse, on_response, &seen).Release();
  gtk_dialog_response(GTK_DIALOG(dialog), 7);
  EXPECT_EQ(seen.calls, 2) << "a released connection stays for the instance's life";

  // An owner that outlives its instance does not touch it again.
  SignalConnection late = Connect(GTK_DIALOG(dialog), gtk_signals::kResponse, on_response, &seen);
  gtk_widget_destroy(dialog);
  g_object_unref(dialog);
  late.Disconnect();
}

}  // namespace
}  // namespace tavrel
