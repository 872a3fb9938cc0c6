#include "engine/download_consent_gtk.h"

#include <glib.h>

#include "engine/engine_signals_gtk.h"

namespace tavrel {
namespace {

constexpr char kConsentKey[] = "tavrel-download-consent";
constexpr std::chrono::seconds kLoadPermissionLimit{60};

using Clock = std::chrono::steady_clock;

// The user's last act in any page of ours: a pop-up opened by a click downloads in a view of its
// own, so the permission is not bound to one view.
struct Gesture {
  Clock::time_point when{};
  bool unused = false;
  unsigned generation = 0;  // counts the acts
};

Gesture& LastGesture() {
  static Gesture gesture;
  return gesture;
}

struct ViewConsent {
  bool load_permitted = false;
  Clock::time_point load_permitted_until{};
  bool asked = false;              // an unasked download was asked about
  unsigned asked_in_generation = 0;
};

ViewConsent* ConsentOf(WebKitWebView* view) {
  return static_cast<ViewConsent*>(g_object_get_data(G_OBJECT(view), kConsentKey));
}

void NoteGesture() {
  Gesture& gesture = LastGesture();
  gesture.when = Clock::now();
  gesture.unused = true;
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

void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, ViewConsent* consent) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  // A page is shown: the address was not a file, and the new page starts with a clean slate.
  consent->load_permitted = false;
  consent->asked = false;
}

}  // namespace

void WatchDownloadGesturesOf(WebKitWebView* view) {
  if (ConsentOf(view) != nullptr) return;
  auto* consent = new ViewConsent;
  g_object_set_data_full(G_OBJECT(view), kConsentKey, consent, [](gpointer p) { delete static_cast<ViewConsent*>(p); });
  Connect(GTK_WIDGET(view), gtk_signals::kButtonPressEvent, OnButtonPress, nullptr).Release();
  Connect(GTK_WIDGET(view), gtk_signals::kKeyPressEvent, OnKeyPress, nullptr).Release();
  Connect(view, engine_signals::kLoadChanged, OnLoadChanged, consent).Release();
}

void AllowADownloadFromTheNextLoad(WebKitWebView* view) {
  ViewConsent* consent = ConsentOf(view);
  if (consent == nullptr) return;
  consent->load_permitted = true;
  consent->load_permitted_until = Clock::now() + kLoadPermissionLimit;
}

bool TakeDownloadPermission(WebKitWebView* view) {
  const auto now = Clock::now();
  Gesture& gesture = LastGesture();
  if (gesture.unused && now - gesture.when <= kDownloadGestureWindow) {
    gesture.unused = false;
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
