#include "engine/core/engine_behaviours_gtk.h"

#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "engine/core/engine_schemes_gtk.h"
#include "engine/core/popup_window_gtk.h"
#include "engine/downloads/download_manager_gtk.h"
#include "engine/films/film_compositing_gtk.h"
#include "engine/films/film_memory_gtk.h"
#include "engine/films/film_screen_awake_gtk.h"
#include "engine/films/film_setup_gtk.h"
#include "engine/films/film_start_gtk.h"
#include "engine/films/left_pages_gtk.h"
#include "engine/films/screen_saver_inhibitor_gtk.h"
#include "engine/films/website_policies_gtk.h"
#include "engine/pages/error_page_gtk.h"
#include "engine/pages/page_load_gtk.h"
#include "gtk/engine_signals_gtk.h"
#include "gtk/instance_state_gtk.h"
#include "gtk/weak_ref_gtk.h"

namespace tavrel {
namespace {

struct ViewBehaviours {
  ViewBehaviours(EngineBehaviourHooks view_hooks, GtkWindow* window)
      : hooks(std::move(view_hooks)), main_window(window) {}
  EngineBehaviourHooks hooks;      // empty for the windows that pages open
  WeakRef<GtkWindow> main_window;  // the program's window, for the views of every generation
};

constexpr InstanceKey<ViewBehaviours> kBehavioursKey{"tavrel-engine-behaviours"};

void Attach(WebKitWebView* view, GtkWindow* main_window, EngineBehaviourHooks hooks);

ViewBehaviours* BehavioursOf(WebKitWebView* view) { return KeptOn(view, kBehavioursKey); }

GtkWindow* WindowOf(WebKitWebView* view) {
  GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
  return GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr;
}

// Settings that make pages behave as in a desktop browser: video with its fullscreen mode and
// media sources for adaptive streams, and pop-ups only where a click asked for them (the engine
// lets window.open through during a user gesture whatever this says).
void ApplySettings(WebKitWebView* view) {
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_fullscreen(settings, TRUE);
  webkit_settings_set_enable_media(settings, TRUE);
  webkit_settings_set_enable_mediasource(settings, TRUE);
  webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
}

bool IsAttachment(WebKitURIResponse* response) {
  SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
  if (headers == nullptr) return false;
  const char* disposition = soup_message_headers_get_one(headers, "Content-Disposition");
  if (disposition == nullptr) return false;
  std::string_view text(disposition);
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  constexpr std::string_view kAttachment = "attachment";
  if (text.size() < kAttachment.size() ||
      g_ascii_strncasecmp(text.data(), kAttachment.data(), kAttachment.size()) != 0) {
    return false;
  }
  text.remove_prefix(kAttachment.size());
  return text.empty() || text.front() == ';' || text.front() == ' ' || text.front() == '\t';
}

// Links and scripts may lead anywhere; only the web's own schemes reach the engine. Another
// scheme is offered to the desktop only when a click led to it, so a page cannot bring the
// question up by itself, again and again.
bool DecideNavigation(WebKitWebView* view, WebKitPolicyDecision* decision) {
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string address = uri != nullptr ? uri : "";
  switch (ClassifyAddress(address)) {
    case SchemeKind::Engine: {
      const ViewBehaviours* behaviours = BehavioursOf(view);
      return behaviours != nullptr && UseSiteAutoplayPolicy(decision, address, behaviours->hooks.sound_autoplay_hosts);
    }
    case SchemeKind::Local:
      webkit_policy_decision_ignore(decision);
      return true;
    case SchemeKind::External:
      webkit_policy_decision_ignore(decision);
      if (webkit_navigation_action_is_user_gesture(action)) AskToOpenElsewhere(WindowOf(view), address);
      return true;
  }
  return false;
}

// What the engine cannot show, or what the server says is to be saved, is saved.
bool DecideResponse(WebKitPolicyDecision* decision) {
  auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
  WebKitURIResponse* response = webkit_response_policy_decision_get_response(response_decision);
  if (!webkit_response_policy_decision_is_mime_type_supported(response_decision) || IsAttachment(response)) {
    webkit_policy_decision_download(decision);
    return true;
  }
  return false;
}

void UseUnlessDecided(bool decided, WebKitPolicyDecision* decision) {
  if (!decided) webkit_policy_decision_use(decision);
}

// Asked by the view's page load (engine/pages/page_load_gtk.h), once the download consent has
// seen the navigation or answer, inside its decide-policy handler: a failure (out of memory
// while copying an address) leaves the decision to the engine, as the handler's guard answers
// FALSE.
bool DecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
      if (LeavesPage(view, decision, type)) {
        DecideOnceFilmsReleased(view, decision, [](WebKitWebView* held_view, WebKitPolicyDecision* held) {
          UseUnlessDecided(DecideNavigation(held_view, held), held);
        });
        return TRUE;
      }
      return DecideNavigation(view, decision);
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      return DecideNavigation(view, decision);
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
      if (DecideResponse(decision)) return TRUE;
      // The page on screen is left only for a response that is shown, not for a download.
      if (LeavesPage(view, decision, type)) {
        DecideOnceFilmsReleased(view, decision,
                                [](WebKitWebView*, WebKitPolicyDecision* held) { webkit_policy_decision_use(held); });
        return TRUE;
      }
      return FALSE;
  }
  return FALSE;
}

// Out of memory for the window: the guard answers null, and the page gets no window.
GtkWidget* OnCreate(WebKitWebView* view, WebKitNavigationAction*, gpointer) {
  ViewBehaviours* behaviours = BehavioursOf(view);
  WebKitWebView* popup = OpenPopupWindow(view);
  try {
    EngineBehaviourHooks popup_hooks;
    if (behaviours != nullptr) popup_hooks.sound_autoplay_hosts = behaviours->hooks.sound_autoplay_hosts;
    Attach(popup, behaviours != nullptr ? behaviours->main_window.get() : nullptr, std::move(popup_hooks));
  } catch (const std::exception&) {
    // The window is made and must be handed to the engine, which would otherwise never show
    // nor free it; it still works without our extras.
  }
  return GTK_WIDGET(popup);
}

// The engine puts the element into its fullscreen state and asks the view's own window to go
// fullscreen; the main window's hooks then give the view the whole screen. Returning FALSE
// keeps the engine's part, without which the page never learns that it is in fullscreen.
gboolean OnEnterFullscreen(WebKitWebView* view, gpointer) {
  ViewBehaviours* behaviours = BehavioursOf(view);
  if (behaviours != nullptr && behaviours->hooks.enter_fullscreen) behaviours->hooks.enter_fullscreen();
  return FALSE;
}

gboolean OnLeaveFullscreen(WebKitWebView* view, gpointer) {
  ViewBehaviours* behaviours = BehavioursOf(view);
  if (behaviours != nullptr && behaviours->hooks.leave_fullscreen) behaviours->hooks.leave_fullscreen();
  return FALSE;
}

// Done once: a second window's end finds nothing left to do.
void OnMainWindowDestroy(GtkWidget*, gpointer) { EndScreenSaverInhibition(); }

void Attach(WebKitWebView* view, GtkWindow* main_window, EngineBehaviourHooks hooks) {
  PageLoadGtk::AttachTo(view, DecidePolicy);
  KeepForLifeOf(view, kBehavioursKey, std::make_unique<ViewBehaviours>(std::move(hooks), main_window));
  ApplySettings(view);
  OfferFilmPlayback(view, BehavioursOf(view)->hooks.sound_autoplay_hosts);
  CompositeWhileFilmsPlay(view);
  EndFilmsWhenLeft(view);
  GiveBackMemoryAfterFilms(view);
  ManageDownloadsOf(view, main_window);
  ConnectForLifeOf(view, engine_signals::kCreate, OnCreate, nullptr);
  ConnectForLifeOf(view, engine_signals::kEnterFullscreen, OnEnterFullscreen, nullptr);
  ConnectForLifeOf(view, engine_signals::kLeaveFullscreen, OnLeaveFullscreen, nullptr);
  KeepScreenAwakeWhileFilmPlays(view);
}

}  // namespace

void PrepareEngineProcessEnvironment() {
  PrepareFilmSoundEnvironment();
  PrepareFilmStartEnvironment();
  PrepareSoftwareCompositingEnvironment();
  PreparePageProcessMemoryEnvironment();
}

void AttachEngineBehaviours(WebKitWebView* view, GtkWindow* main_window, EngineBehaviourHooks hooks) {
  Attach(view, main_window, std::move(hooks));
  if (main_window != nullptr) {
    ConnectForLifeOf(GTK_WIDGET(main_window), gtk_signals::kDestroy, OnMainWindowDestroy, nullptr);
  }
}

}  // namespace tavrel
