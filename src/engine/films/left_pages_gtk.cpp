#include "engine/films/left_pages_gtk.h"

#include <gio/gio.h>
#include <glib.h>

#include <chrono>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <utility>

#include "engine/films/page_scripts_gtk.h"
#include "gtk/callback_guard_gtk.h"
#include "gtk/glib_owned_gtk.h"
#include "gtk/gobject_ref_gtk.h"
#include "gtk/instance_state_gtk.h"
#include "gtk/source_gtk.h"

namespace tavrel {
namespace {

constexpr char kReleaseCall[] =
    "return typeof window.tavrelReleaseFilms === 'function' ? await window.tavrelReleaseFilms() : false;";
// A page process that does not answer (busy, or gone) holds no navigation up for longer.
constexpr std::chrono::milliseconds kReleaseWait{1000};

struct FilmReleaseOffered {};
constexpr InstanceKey<FilmReleaseOffered> kOfferedKey{"tavrel-film-release"};

// One held decision; carried out once, by the page's answer or by the time-out, whichever
// comes first. The page's answer always comes (with an error when the page cannot give one),
// and its callback owns the held decision; the time-out goes with it.
struct HeldDecision {
  GObjectRef<WebKitWebView> view;
  GObjectRef<WebKitPolicyDecision> decision;
  FilmsReleasedDecider decide;
  SourceOwner timeout;
  bool done = false;

  void CarryOut() {
    if (done) return;
    done = true;
    timeout.Cancel();
    try {
      decide(view.get(), decision.get());
    } catch (const std::exception&) {
      // The navigation must not stay held for good: the engine goes on with it, as it would
      // have without the program.
      webkit_policy_decision_use(decision.get());
    }
  }
};

void OnReleased(GObject* view, GAsyncResult* result, gpointer data) {
  const std::unique_ptr<HeldDecision> held(static_cast<HeldDecision*>(data));
  GuardCallback("the answer to a film release", [&] {
    // The answer itself does not matter: the page has let go of what it could.
    GError* error = nullptr;
    const auto value = GObjectRef<JSCValue>::Adopt(
        webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error));
    const GErrorOwned failure(error);
    held->CarryOut();
  });
}

bool IsInHistory(const char* uri, GList* items) {
  for (GList* item = items; item != nullptr; item = item->next) {
    const char* item_uri = webkit_back_forward_list_item_get_uri(WEBKIT_BACK_FORWARD_LIST_ITEM(item->data));
    if (item_uri != nullptr && std::strcmp(item_uri, uri) == 0) return true;
  }
  return false;
}

}  // namespace

void EndFilmsWhenLeft(WebKitWebView* view) {
  static const std::string release = PageScriptText("film_release.js");
  static const std::string history = PageScriptText("film_history.js");
  WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view);
  if (release.empty() || history.empty() || manager == nullptr || KeptOn(manager, kOfferedKey) != nullptr) return;
  // Every host: a film of any site would otherwise keep its connection open for good.
  AddPageScript(manager, release, kFilmWorld);
  AddPageScript(manager, history, nullptr);
  KeepForLifeOf(manager, kOfferedKey, std::make_unique<FilmReleaseOffered>());
}

bool LeavesPage(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
  // The view's first page leaves nothing behind, and its page process may not even run yet.
  WebKitBackForwardList* list = webkit_web_view_get_back_forward_list(view);
  if (webkit_back_forward_list_get_current_item(list) == nullptr) return false;
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    return webkit_response_policy_decision_is_main_frame_main_resource(WEBKIT_RESPONSE_POLICY_DECISION(decision));
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return false;
  // A step in the history may show a page the engine kept, with no response to decide on. A
  // frame's own step names the frame's address, which is no page of the view's history.
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  if (webkit_navigation_action_get_navigation_type(action) != WEBKIT_NAVIGATION_TYPE_BACK_FORWARD) return false;
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (uri == nullptr) return false;
  GList* back = webkit_back_forward_list_get_back_list(list);
  GList* forward = webkit_back_forward_list_get_forward_list(list);
  const bool found = IsInHistory(uri, back) || IsInHistory(uri, forward);
  g_list_free(back);
  g_list_free(forward);
  return found;
}

void DecideOnceFilmsReleased(WebKitWebView* view, WebKitPolicyDecision* decision, FilmsReleasedDecider decide) {
  auto held = std::make_unique<HeldDecision>();
  held->view = GObjectRef<WebKitWebView>::Retain(view);
  held->decision = GObjectRef<WebKitPolicyDecision>::Retain(decision);
  held->decide = std::move(decide);
  held->timeout = SourceOwner::Timeout(
      "the wait for a film release", kReleaseWait, [](HeldDecision* waiting) { waiting->CarryOut(); }, held.get());
  webkit_web_view_call_async_javascript_function(view, kReleaseCall, -1, nullptr, kFilmWorld, nullptr, nullptr,
                                                 OnReleased, held.release());
}

}  // namespace tavrel
