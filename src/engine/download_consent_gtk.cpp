#include "engine/download_consent_gtk.h"

#include <glib.h>

#include "gtk/engine_signals_gtk.h"

namespace tavrel {
namespace {

constexpr char kConsentKey[] = "tavrel-download-consent";
constexpr std::chrono::seconds kPermissionLimit{60};

using Clock = std::chrono::steady_clock;

// The user's last act in any page of ours, and the permission that a navigation it started
// carries until its answer arrives: a pop-up opened by a click downloads in a view of its own,
// so neither is bound to one view.
struct Gesture {
  Clock::time_point when{};
  unsigned generation = 0;  // counts the acts
  bool permitted = false;
  Clock::time_point permitted_until{};
};

Gesture& LastGesture() {
  static Gesture gesture;
  return gesture;
}

struct ViewConsent {
  bool load_permitted = false;
  Clock::time_point load_permitted_until{};
  bool asked = false;  // an unasked download was asked about
  unsigned asked_in_generation = 0;
};

ViewConsent* ConsentOf(WebKitWebView* view) {
  return static_cast<ViewConsent*>(g_object_get_data(G_OBJECT(view), kConsentKey));
}

void NoteGesture() {
  Gesture& gesture = LastGesture();
  gesture.when = Clock::now();
  ++gesture.generation;
}

gboolean OnButtonPress(GtkWidget*, GdkEventButton* event, gpointer) {
  if (event->type == GDK_BUTTON_PRESS) NoteGesture();
  return FALSE;
}

gboolean OnKeyPress(GtkWidget*, GdkEventKey*, gpointer) {
  NoteGesture();
  return FALSE;
}

// Only watches: the decision is left to the handlers after this one. A navigation that the
// engine counts as the user's and that follows a click or key of ours may bring one file, however
// long its server then takes to answer.
gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  Gesture& gesture = LastGesture();
  const auto now = Clock::now();
  if (webkit_navigation_action_is_user_gesture(action) && now - gesture.when <= kDownloadGestureWindow) {
    gesture.permitted = true;
    gesture.permitted_until = now + kPermissionLimit;
  }
  return FALSE;
}

void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, ViewConsent* consent) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  // A page is shown: what the user asked for was not a file, and the new page starts with a
  // clean slate.
  consent->load_permitted = false;
  consent->asked = false;
  LastGesture().permitted = false;
}

}  // namespace

void WatchDownloadGesturesOf(WebKitWebView* view) {
  if (ConsentOf(view) != nullptr) return;
  auto* consent = new ViewConsent;
  g_object_set_data_full(G_OBJECT(view), kConsentKey, consent, [](gpointer p) { delete static_cast<ViewConsent*>(p); });
  Connect(GTK_WIDGET(view), gtk_signals::kButtonPressEvent, OnButtonPress, nullptr).Release();
  Connect(GTK_WIDGET(view), gtk_signals::kKeyPressEvent, OnKeyPress, nullptr).Release();
  Connect(view, engine_signals::kLoadChanged, OnLoadChanged, consent).Release();
  Connect(view, engine_signals::kDecidePolicy, OnDecidePolicy, nullptr).Release();
}

void AllowADownloadFromTheNextLoad(WebKitWebView* view) {
  ViewConsent* consent = ConsentOf(view);
  if (consent == nullptr) return;
  consent->load_permitted = true;
  consent->load_permitted_until = Clock::now() + kPermissionLimit;
}

bool TakeDownloadPermission(WebKitWebView* view) {
  const auto now = Clock::now();
  Gesture& gesture = LastGesture();
  if (gesture.permitted && now <= gesture.permitted_until) {
    gesture.permitted = false;
    return true;
  }
  ViewConsent* consent = view != nullptr ? ConsentOf(view) : nullptr;
  if (consent != nullptr && consent->load_permitted && now <= consent->load_permitted_until) {
    consent->load_permitted = false;
    return true;
  }
  return false;
}

bool FirstUnaskedDownloadOf(WebKitWebView* view) {
  ViewConsent* consent = view != nullptr ? ConsentOf(view) : nullptr;
  if (consent == nullptr) return false;
  const unsigned generation = LastGesture().generation;
  if (consent->asked && consent->asked_in_generation == generation) return false;
  consent->asked = true;
  consent->asked_in_generation = generation;
  return true;
}

}  // namespace tavrel
