// The guard around every handler and main-loop callback: what a handler throws never reaches
// the toolkit's emission, the emission goes on with the signal's safe default, and the
// operators' channel gets exactly one line naming the signal and what was thrown (nothing at
// all with the channel off). CTest runs these once as every window test runs, and once more
// with TAVREL_DEBUG=1 and G_DEBUG=fatal-criticals.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "base/diagnostics.h"
#include "gtk/engine_signals_gtk.h"
#include "gtk/signal_gtk.h"
#include "stderr_capture.h"

namespace tavrel {
namespace {

using guitest::StderrCapture;

// Lines of the operators' channel that name an escaped exception, as the channel stands.
std::size_t ExpectedLines(std::size_t thrown) { return DiagnosticsEnabled() ? thrown : 0; }

struct Emission {
  int later_handler_runs = 0;
};

[[noreturn]] void Throw(int kind) {
  if (kind == 0) throw std::runtime_error("the site sent \"nothing\"\n");
  throw 42;
}

TEST(CallbackGuard, AThrowingHandlerLeavesTheEmissionToGoOnWithTheDefault) {
  struct Case {
    const char* name;
    int kind;            // what the handler throws: 0 a std::exception, 1 something else
    const char* quoted;  // how the line shows it
  };
  const Case cases[] = {
      {"a std::exception", 0, "threw: \"the site sent \\\"nothing\\\"\\x0a\""},
      {"anything else", 1, "threw: something that is not a std::exception"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    g_object_ref_sink(window);
    GtkWidget* dialog = gtk_dialog_new();
    g_object_ref_sink(dialog);
    Emission seen;
    static int kind;
    kind = c.kind;
    StderrCapture captured;
    {
      // void: the later handler still runs.
      const SignalConnection throws = Connect(
          GTK_DIALOG(dialog), gtk_signals::kResponse, [](GtkDialog*, gint, Emission*) { Throw(kind); }, &seen);
      const SignalConnection later = Connect(
          GTK_DIALOG(dialog), gtk_signals::kResponse,
          [](GtkDialog*, gint, Emission* out) { ++out->later_handler_runs; }, &seen);
      gtk_dialog_response(GTK_DIALOG(dialog), 1);
      EXPECT_EQ(seen.later_handler_runs, 1);
    }
    {
      // gboolean: FALSE, "not handled", so the later handler is asked too and the result is its.
      const SignalConnection throws = Connect(
          window, gtk_signals::kDeleteEvent, [](GtkWidget*, GdkEvent*, Emission*) -> gboolean { Throw(kind); }, &seen);
      const SignalConnection later = Connect(
          window, gtk_signals::kDeleteEvent,
          [](GtkWidget*, GdkEvent*, Emission* out) -> gboolean {
            ++out->later_handler_runs;
            return FALSE;
          },
          &seen);
      GdkEvent* event = gdk_event_new(GDK_DELETE);
      gboolean handled = TRUE;
      g_signal_emit_by_name(window, "delete-event", event, &handled);
      gdk_event_free(event);
      EXPECT_EQ(seen.later_handler_runs, 2);
      EXPECT_FALSE(handled);
    }
    {
      // Alone, and with a shared datum: the emission still returns FALSE, and the datum goes
      // with the connection as it would without a throw.
      auto datum = std::make_shared<Emission>();
      const std::weak_ptr<Emission> watch = datum;
      {
        const SignalConnection throws = Connect(
            window, gtk_signals::kDeleteEvent, [](GtkWidget*, GdkEvent*, Emission*) -> gboolean { Throw(kind); },
            std::move(datum));
        GdkEvent* event = gdk_event_new(GDK_DELETE);
        gboolean handled = TRUE;
        g_signal_emit_by_name(window, "delete-event", event, &handled);
        gdk_event_free(event);
        EXPECT_FALSE(handled);
        EXPECT_FALSE(watch.expired());
      }
      EXPECT_TRUE(watch.expired());
    }
    const std::string text = captured.Text();
    EXPECT_EQ(captured.Count("tavrel: a handler of GtkDialog::response " + std::string(c.quoted)), ExpectedLines(1))
        << text;
    EXPECT_EQ(captured.Count("tavrel: a handler of GtkWindow::delete-event " + std::string(c.quoted)), ExpectedLines(2))
        << text;
    EXPECT_EQ(captured.Count("\n"), ExpectedLines(3)) << "one line per throw and nothing else: " << text;
    gtk_widget_destroy(dialog);
    g_object_unref(dialog);
    gtk_widget_destroy(window);
    g_object_unref(window);
  }
}

TEST(CallbackGuard, AThrowingCreateHandlerMakesNoWindow) {
  GtkWidget* view = webkit_web_view_new();
  g_object_ref_sink(view);
  StderrCapture captured;
  {
    const SignalConnection throws = Connect(
        WEBKIT_WEB_VIEW(view), engine_signals::kCreate,
        [](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* { throw std::bad_alloc(); }, nullptr);
    GtkWidget* made = reinterpret_cast<GtkWidget*>(0x1);
    g_signal_emit_by_name(view, "create", nullptr, &made);
    EXPECT_EQ(made, nullptr);
  }
  EXPECT_EQ(captured.Count("tavrel: a handler of WebKitWebView::create threw: \"std::bad_alloc\""), ExpectedLines(1))
      << captured.Text();
  gtk_widget_destroy(view);
  g_object_unref(view);
}

}  // namespace
}  // namespace tavrel
