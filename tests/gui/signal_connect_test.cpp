// The typed signal connections: every description agrees with the signal the library
// registered (count and kind of parameters, return), a wrong description is told apart, a
// connection delivers the arguments and ends with its owner or its instance, and handler state
// lives exactly as long as the handlers that were given it.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "gtk/engine_signals_gtk.h"
#include "gtk/instance_state_gtk.h"
#include "gtk/signal_gtk.h"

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
  // clang-format off
  const Case cases[] = {
      // The description this program once lived with: no termination reason.
      {SignalShapeProblem(SignalDescription<WebKitWebView, void()>{"web-process-terminated"}), "passes 1 parameters"},
      {SignalShapeProblem(SignalDescription<WebKitWebView, void(gchar*)>{"load-changed"}), "parameter 1"},
      {SignalShapeProblem(SignalDescription<WebKitWebView, void(WebKitLoadEvent, gchar*, GError*)>{"load-failed"}), "returns"},
      {SignalShapeProblem(SignalDescription<GtkWidget, gboolean(GdkEventKey*, int)>{"key-press-event"}), "passes 1"},
      {SignalShapeProblem(SignalDescription<GtkWidget, void()>{"no-such-signal"}), "has no signal"},
      {SignalShapeProblem(SignalDescription<GtkButton, void()>{"notify::label"}), "passes 1"},
  };
  // clang-format on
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

  ConnectForLifeOf(GTK_DIALOG(dialog), gtk_signals::kResponse, on_response, &seen);
  gtk_dialog_response(GTK_DIALOG(dialog), 7);
  EXPECT_EQ(seen.calls, 2) << "a connection for the instance's life stays";

  // An owner that outlives its instance does not touch it again.
  SignalConnection late = Connect(GTK_DIALOG(dialog), gtk_signals::kResponse, on_response, &seen);
  gtk_widget_destroy(dialog);
  g_object_unref(dialog);
  late.Disconnect();
}

// What the handlers see of their shared state, kept outside it so that it can be read after
// the state has gone.
struct StateWatch {
  int calls = 0;
  bool freed = false;
  bool alive_in_destroy = false;
  bool alive_after_destroying = false;
};

struct HandlerState {
  explicit HandlerState(StateWatch* seen) : watch(seen) {}
  ~HandlerState() { watch->freed = true; }
  HandlerState(const HandlerState&) = delete;
  HandlerState& operator=(const HandlerState&) = delete;
  StateWatch* watch;
};

GtkWidget* NewDialog() {
  GtkWidget* dialog = gtk_dialog_new();
  g_object_ref_sink(dialog);
  return dialog;
}

TEST(SignalConnections, SharedStateGoesWithTheLastHandlerGivenIt) {
  auto count = [](GtkDialog*, gint, HandlerState* state) { ++state->watch->calls; };

  {  // An owned connection: the state goes when the connection does.
    StateWatch seen;
    GtkWidget* dialog = NewDialog();
    {
      const SignalConnection connection =
          Connect(GTK_DIALOG(dialog), gtk_signals::kResponse, count, std::make_shared<HandlerState>(&seen));
      gtk_dialog_response(GTK_DIALOG(dialog), 1);
      EXPECT_EQ(seen.calls, 1);
      EXPECT_FALSE(seen.freed);
    }
    EXPECT_TRUE(seen.freed);
    gtk_dialog_response(GTK_DIALOG(dialog), 1);
    EXPECT_EQ(seen.calls, 1);
    gtk_widget_destroy(dialog);
    g_object_unref(dialog);
  }

  {  // Two handlers for the instance's life: the state stays for both, into the destroy signal.
    StateWatch seen;
    GtkWidget* dialog = NewDialog();
    auto state = std::make_shared<HandlerState>(&seen);
    ConnectForLifeOf(GTK_DIALOG(dialog), gtk_signals::kResponse, count, state);
    ConnectForLifeOf(
        dialog, gtk_signals::kDestroy,
        [](GtkWidget*, HandlerState* kept) { kept->watch->alive_in_destroy = !kept->watch->freed; }, state);
    state.reset();
    gtk_dialog_response(GTK_DIALOG(dialog), 1);
    gtk_dialog_response(GTK_DIALOG(dialog), 2);
    EXPECT_EQ(seen.calls, 2);
    EXPECT_FALSE(seen.freed);
    gtk_widget_destroy(dialog);
    EXPECT_TRUE(seen.alive_in_destroy);
    EXPECT_TRUE(seen.freed) << "the handlers went with the destroyed instance, and the state with them";
    g_object_unref(dialog);
  }

  {  // A handler that destroys its own instance still has its state until it returns.
    StateWatch seen;
    GtkWidget* dialog = NewDialog();
    ConnectForLifeOf(
        GTK_DIALOG(dialog), gtk_signals::kResponse,
        [](GtkDialog* self, gint, HandlerState* state) {
          StateWatch* watch = state->watch;
          gtk_widget_destroy(GTK_WIDGET(self));
          watch->alive_after_destroying = !watch->freed;
        },
        std::make_shared<HandlerState>(&seen));
    gtk_dialog_response(GTK_DIALOG(dialog), 1);
    EXPECT_TRUE(seen.alive_after_destroying);
    EXPECT_TRUE(seen.freed);
    g_object_unref(dialog);
  }
}

TEST(InstanceState, IsFoundByItsKeyAndGoesWithTheInstance) {
  constexpr InstanceKey<HandlerState> kKey{"tavrel-test-state"};
  StateWatch seen;
  GtkWidget* dialog = NewDialog();
  EXPECT_EQ(KeptOn(dialog, kKey), nullptr);
  HandlerState* kept = KeepForLifeOf(dialog, kKey, std::make_unique<HandlerState>(&seen));
  EXPECT_EQ(KeptOn(dialog, kKey), kept);
  // A handler for the instance's life may take it: it is still there in the destroy signal.
  ConnectForLifeOf(
      dialog, gtk_signals::kDestroy,
      [](GtkWidget*, HandlerState* state) { state->watch->alive_in_destroy = !state->watch->freed; }, kept);
  gtk_widget_destroy(dialog);
  EXPECT_TRUE(seen.alive_in_destroy);
  EXPECT_FALSE(seen.freed) << "kept until the instance is finalized";
  g_object_unref(dialog);
  EXPECT_TRUE(seen.freed);
}

TEST(InstanceState, OneKeyHoldsOneThingOwnedOrPointedTo) {
  constexpr InstanceKey<HandlerState> kKey{"tavrel-test-held"};
  constexpr InstanceKey<HandlerState> kOtherKey{"tavrel-test-other"};
  GtkWidget* dialog = NewDialog();
  StateWatch first;
  StateWatch second;
  StateWatch pointed;
  KeepForLifeOf(dialog, kKey, std::make_unique<HandlerState>(&first));
  HandlerState* replacing = KeepForLifeOf(dialog, kKey, std::make_unique<HandlerState>(&second));
  EXPECT_TRUE(first.freed) << "keeping again frees what was kept";
  EXPECT_EQ(KeptOn(dialog, kKey), replacing);
  EXPECT_EQ(KeptOn(dialog, kOtherKey), nullptr) << "keys do not share";

  HandlerState outside(&pointed);
  PointOn(dialog, kKey, &outside);
  EXPECT_TRUE(second.freed) << "pointing frees what was kept";
  EXPECT_EQ(KeptOn(dialog, kKey), &outside);
  ForgetOn(dialog, kKey);
  EXPECT_EQ(KeptOn(dialog, kKey), nullptr);
  EXPECT_FALSE(pointed.freed) << "what is only pointed to is never freed";

  StateWatch forgotten;
  KeepForLifeOf(dialog, kOtherKey, std::make_unique<HandlerState>(&forgotten));
  ForgetOn(dialog, kOtherKey);
  EXPECT_TRUE(forgotten.freed) << "forgetting frees now, not at finalization";
  EXPECT_EQ(KeptOn(dialog, kOtherKey), nullptr);

  PointOn(dialog, kKey, &outside);
  gtk_widget_destroy(dialog);
  g_object_unref(dialog);
  EXPECT_FALSE(pointed.freed) << "nor when the instance goes";
}

}  // namespace
}  // namespace tavrel
