#include "engine/downloads/download_consent_gtk.h"

#include <glib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gtk/glib_owned_gtk.h"
#include "gtk/instance_state_gtk.h"
#include "gtk/signal_gtk.h"

namespace tavrel {
namespace {

// A navigation the user started may wait this long for its server's answer.
constexpr std::chrono::seconds kAnswerLimit{60};
// Once its answer has turned into a download, the engine starts that download at once; the
// permission does not outlast that by much.
constexpr std::chrono::seconds kDownloadStartLimit{10};

using Clock = std::chrono::steady_clock;

// One permission, bound to one navigation: the one that the user's act (or a button) started.
// It follows that navigation by its addresses, the first and each one a redirect led to, in its
// view and its frame, because the engine gives no identity that survives from the navigation to
// its answer and on to the download; another frame loading the same address is not it.
struct Grant {
  WebKitWebView* view = nullptr;  // where the navigation started; compared, never used
  unsigned generation = 0;        // the act that started it (0: a button of the main window)
  bool attached = false;          // a button's grant waits for its view's next navigation
  bool in_new_window = false;     // its answer comes in the view of the window it opens
  bool main_frame = false;        // the engine started loading it as the view's own page
  std::vector<std::string> addresses;
  Clock::time_point until{};
};

// An answer to a navigation that is a file, in the order the answers came: the engine starts
// the downloads they turn into in that order, each with its frame's kind in its request.
struct FileAnswer {
  WebKitWebView* view = nullptr;  // compared, never used
  std::string address;
  bool main_frame = false;
  bool permitted = false;  // the answer of a grant's navigation
  Clock::time_point until{};
};

// A download the program starts again itself at the user's request.
struct DirectGrant {
  std::string address;
  Clock::time_point until{};
};

struct Consent {
  Clock::time_point last_act{};
  unsigned generation = 0;  // counts the acts
  std::vector<Grant> grants;
  std::vector<FileAnswer> answers;
  std::vector<DirectGrant> direct;
};

constexpr InstanceKey<Consent> kSharedConsentKey{"tavrel-download-consent-of-context"};

// The views of one engine context share it: a navigation that one view starts may bring its
// answer in the view of the window it opens.
Consent& TheConsent(WebKitWebView* view) {
  WebKitWebContext* context = webkit_web_view_get_context(view);
  if (Consent* kept = KeptOn(context, kSharedConsentKey)) return *kept;
  return *KeepForLifeOf(context, kSharedConsentKey, std::make_unique<Consent>());
}

struct ViewConsent {
  bool asked = false;  // an unasked download was asked about
  unsigned asked_in_generation = 0;
};

constexpr InstanceKey<ViewConsent> kConsentKey{"tavrel-download-consent"};

ViewConsent* ConsentOf(WebKitWebView* view) { return KeptOn(view, kConsentKey); }

void DropExpired(Consent& consent) {
  const auto now = Clock::now();
  std::erase_if(consent.grants, [now](const Grant& grant) { return now > grant.until; });
  std::erase_if(consent.answers, [now](const FileAnswer& answer) { return now > answer.until; });
  std::erase_if(consent.direct, [now](const DirectGrant& grant) { return now > grant.until; });
}

bool Holds(const Grant& grant, const std::string& address) {
  return std::find(grant.addresses.begin(), grant.addresses.end(), address) != grant.addresses.end();
}

std::string WithoutFragment(const std::string& address) { return address.substr(0, address.find('#')); }

// A link or script that only changes the fragment of the page shown stays in the document: the
// engine asks about it as a navigation, but nothing is ever loaded for it.
bool StaysInTheDocument(WebKitWebView* view, WebKitNavigationAction* action, const std::string& address) {
  const WebKitNavigationType type = webkit_navigation_action_get_navigation_type(action);
  if (type != WEBKIT_NAVIGATION_TYPE_LINK_CLICKED && type != WEBKIT_NAVIGATION_TYPE_OTHER) return false;
  if (address.find('#') == std::string::npos) return false;
  const char* shown = webkit_web_view_get_uri(view);
  return shown != nullptr && WithoutFragment(shown) == WithoutFragment(address);
}

// The engine writes an address its own way (a "/" for an empty path, the scheme's port left
// out, the host in lower case); compared in that form, a button's address meets its navigation.
std::string Normalized(const std::string& address) {
  const GUriOwned uri(g_uri_parse(
      address.c_str(),
      static_cast<GUriFlags>(G_URI_FLAGS_ENCODED | G_URI_FLAGS_PARSE_RELAXED | G_URI_FLAGS_SCHEME_NORMALIZE), nullptr));
  if (uri == nullptr) return address;
  const GCharOwned text(g_uri_to_string(uri.get()));
  std::string normalized = text != nullptr ? text.get() : address;
  if (const char* host_start = std::strstr(normalized.c_str(), "://")) {
    const std::size_t from = static_cast<std::size_t>(host_start - normalized.c_str()) + 3;
    const std::size_t to = normalized.find_first_of("/?#", from);
    for (std::size_t i = from; i < std::min(to, normalized.size()); ++i) {
      normalized[i] = g_ascii_tolower(normalized[i]);
    }
  }
  return normalized;
}

bool SameAddress(const std::string& wanted, const std::string& navigated) {
  return wanted == navigated || Normalized(wanted) == Normalized(navigated);
}

void NoteAct(Consent& consent) {
  consent.last_act = Clock::now();
  ++consent.generation;
}

gboolean OnButtonPress(GtkWidget* view, GdkEventButton* event, gpointer) {
  if (event->type == GDK_BUTTON_PRESS) NoteAct(TheConsent(WEBKIT_WEB_VIEW(view)));
  return FALSE;
}

gboolean OnKeyPress(GtkWidget* view, GdkEventKey*, gpointer) {
  NoteAct(TheConsent(WEBKIT_WEB_VIEW(view)));
  return FALSE;
}

void NoteNavigation(WebKitWebView* view, WebKitNavigationAction* action, bool new_window) {
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
  if (uri == nullptr) return;
  const std::string address = uri;
  Consent& consent = TheConsent(view);
  DropExpired(consent);
  const auto now = Clock::now();
  const bool users =
      webkit_navigation_action_is_user_gesture(action) && now - consent.last_act <= kDownloadGestureWindow;

  if (webkit_navigation_action_is_redirect(action)) {
    // The engine keeps a navigation's user gesture across its redirects; a redirect of a
    // navigation that nobody asked for carries none and extends no permission.
    for (Grant& grant : consent.grants) {
      if (grant.attached &&
          (grant.generation == 0 ? grant.view == view : webkit_navigation_action_is_user_gesture(action))) {
        grant.addresses.push_back(address);
      }
    }
    return;
  }

  // A button's address: the navigation of its view to that address. Another one that was
  // already on its way (the home page, say) is not it.
  for (auto it = consent.grants.begin(); it != consent.grants.end(); ++it) {
    if (!it->attached && it->view == view && !it->addresses.empty() && SameAddress(it->addresses.front(), address)) {
      if (StaysInTheDocument(view, action, address)) {
        consent.grants.erase(it);  // brings no file
      } else {
        it->attached = true;
        it->addresses = {address};
        it->until = now + kAnswerLimit;
      }
      return;
    }
  }

  if (!users || StaysInTheDocument(view, action, address)) return;
  // One act, one permission: a second navigation of the same act takes it over.
  std::erase_if(consent.grants, [&](const Grant& grant) { return grant.generation == consent.generation; });
  consent.grants.push_back(Grant{view, consent.generation, true, new_window, false, {address}, now + kAnswerLimit});
}

// Whether a request loads a view's own page (true) or a frame inside it (false), as its fetch
// metadata says; nothing when it does not say (the engine does not send it with every request).
std::optional<bool> IsMainFrameRequest(WebKitURIRequest* request) {
  SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request);
  const char* destination = headers != nullptr ? soup_message_headers_get_one(headers, "Sec-Fetch-Dest") : nullptr;
  if (destination == nullptr) return std::nullopt;
  if (g_ascii_strcasecmp(destination, "document") == 0) return true;
  if (g_ascii_strcasecmp(destination, "iframe") == 0 || g_ascii_strcasecmp(destination, "frame") == 0) return false;
  return std::nullopt;
}

bool IsAttachment(WebKitURIResponse* response) {
  SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
  if (headers == nullptr) return false;
  char* disposition = nullptr;
  const bool parsed = soup_message_headers_get_content_disposition(headers, &disposition, nullptr);
  const GCharOwned owned(disposition);
  return parsed && owned != nullptr && g_ascii_strcasecmp(owned.get(), "attachment") == 0;
}

// The answer to a navigation decides what becomes of its permission: a file passes it on to the
// download the engine starts next for that answer; a page, an empty answer (204) or an error
// ends it. Only the answer of the grant's own navigation counts: in its view and its frame.
void NoteAnswer(WebKitWebView* view, WebKitResponsePolicyDecision* decision) {
  WebKitURIRequest* request = webkit_response_policy_decision_get_request(decision);
  WebKitURIResponse* response = webkit_response_policy_decision_get_response(decision);
  const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
  if (uri == nullptr || response == nullptr) return;
  const std::string address = uri;
  const guint status = webkit_uri_response_get_status_code(response);
  const bool no_content = status == SOUP_STATUS_NO_CONTENT || status == SOUP_STATUS_RESET_CONTENT;
  const bool file =
      !no_content && (!webkit_response_policy_decision_is_mime_type_supported(decision) || IsAttachment(response));
  const bool main_frame = webkit_response_policy_decision_is_main_frame_main_resource(decision);
  Consent& consent = TheConsent(view);
  DropExpired(consent);
  const auto own = std::find_if(consent.grants.begin(), consent.grants.end(), [&](const Grant& grant) {
    if (!grant.attached || !Holds(grant, address)) return false;
    if (grant.in_new_window) return main_frame;
    return grant.view == view && grant.main_frame == main_frame;
  });
  const bool permitted = own != consent.grants.end();
  if (permitted) consent.grants.erase(own);
  // Every file answer is noted, the page's own too: each download then meets its own answer.
  if (file)
    consent.answers.push_back(FileAnswer{view, address, main_frame, permitted, Clock::now() + kDownloadStartLimit});
}

}  // namespace

void WatchDownloadGesturesOf(WebKitWebView* view) {
  if (ConsentOf(view) != nullptr) return;
  KeepForLifeOf(view, kConsentKey, std::make_unique<ViewConsent>());
  ConnectForLifeOf(GTK_WIDGET(view), gtk_signals::kButtonPressEvent, OnButtonPress, nullptr);
  ConnectForLifeOf(GTK_WIDGET(view), gtk_signals::kKeyPressEvent, OnKeyPress, nullptr);
  // A grant names its view only to compare; one left by a view that goes would match a new view
  // that happens to get the same address. Every widget is destroyed as it is disposed, however
  // it goes. The context outlives each of its views, and what it keeps with it.
  ConnectForLifeOf(
      GTK_WIDGET(view), gtk_signals::kDestroy,
      [](GtkWidget* gone, Consent* shared) {
        const WebKitWebView* ended = WEBKIT_WEB_VIEW(gone);
        std::erase_if(shared->grants, [ended](const Grant& grant) { return grant.view == ended; });
        std::erase_if(shared->answers, [ended](const FileAnswer& answer) { return answer.view == ended; });
      },
      &TheConsent(view));
}

// The view's page load tells what follows (engine/pages/page_load_gtk.h); the decisions
// themselves are left to the engine behaviours, after.
void NotePolicyAsked(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
  if (ConsentOf(view) == nullptr) return;
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      NoteNavigation(
          view, webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision)),
          type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION);
      break;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
      NoteAnswer(view, WEBKIT_RESPONSE_POLICY_DECISION(decision));
      break;
  }
}

// The view's own page starts loading from an address (the first resource of its main frame);
// a frame inside the page loads resources of its own. A grant's navigation to that address is
// then the page's, not a frame's.
void NoteMainResourceRequested(WebKitWebView* view, const std::string& address) {
  for (Grant& grant : TheConsent(view).grants) {
    if (grant.view == view && grant.attached && Holds(grant, address)) grant.main_frame = true;
  }
}

void NotePageCommitted(WebKitWebView* view, const std::string& address) {
  ViewConsent* consent = ConsentOf(view);
  if (consent == nullptr) return;
  // A page is shown: the new page starts with a clean slate, and a navigation of this view that
  // led to it brought no file.
  consent->asked = false;
  std::erase_if(TheConsent(view).grants,
                [&](const Grant& grant) { return grant.view == view && grant.attached && Holds(grant, address); });
}

// A navigation that fails brings no file. Turning into a download ends a navigation with an
// interruption too, so that one keeps its permission.
void NoteNavigationFailed(WebKitWebView* view, const std::string& address, const GError* error) {
  if (address.empty() ||
      g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE)) {
    return;
  }
  std::erase_if(TheConsent(view).grants,
                [&](const Grant& grant) { return grant.view == view && grant.attached && Holds(grant, address); });
}

void AllowADownloadFromTheNextLoad(WebKitWebView* view, const std::string& address) {
  if (ConsentOf(view) == nullptr || address.empty()) return;
  auto& grants = TheConsent(view).grants;
  // A button's newer address replaces an earlier one whose navigation has not started yet.
  std::erase_if(grants, [view](const Grant& grant) { return grant.view == view && !grant.attached; });
  grants.push_back(Grant{view, 0, false, false, false, {address}, Clock::now() + kAnswerLimit});
}

void AllowADownloadFrom(WebKitWebView* view, const std::string& address) {
  TheConsent(view).direct.push_back(DirectGrant{address, Clock::now() + kDownloadStartLimit});
}

bool TakeDownloadPermission(WebKitWebView* view, WebKitDownload* download) {
  Consent& consent = TheConsent(view);
  DropExpired(consent);
  WebKitURIRequest* request = webkit_download_get_request(download);
  const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
  if (uri == nullptr) return false;
  const std::string address = uri;
  // The download of an answer: the first one to its address in its view, of its frame's kind
  // when the request tells.
  const std::optional<bool> main_frame = IsMainFrameRequest(request);
  const auto answer = std::find_if(consent.answers.begin(), consent.answers.end(), [&](const FileAnswer& file) {
    return file.view == view && file.address == address && (!main_frame || *main_frame == file.main_frame);
  });
  if (answer != consent.answers.end()) {
    const bool permitted = answer->permitted;
    consent.answers.erase(answer);
    return permitted;
  }
  // No answer announced it: one the program starts again itself, or a navigation the engine
  // turned into a download without asking about its answer (a link with a download attribute).
  const auto direct = std::find_if(consent.direct.begin(), consent.direct.end(),
                                   [&](const DirectGrant& grant) { return grant.address == address; });
  if (direct != consent.direct.end()) {
    consent.direct.erase(direct);
    return true;
  }
  const auto grant = std::find_if(consent.grants.begin(), consent.grants.end(),
                                  [&](const Grant& waiting) { return waiting.attached && Holds(waiting, address); });
  if (grant != consent.grants.end()) {
    consent.grants.erase(grant);
    return true;
  }
  return false;
}

bool FirstUnaskedDownloadOf(WebKitWebView* view) {
  ViewConsent* consent = view != nullptr ? ConsentOf(view) : nullptr;
  if (consent == nullptr) return false;
  const unsigned generation = TheConsent(view).generation;
  if (consent->asked && consent->asked_in_generation == generation) return false;
  consent->asked = true;
  consent->asked_in_generation = generation;
  return true;
}

}  // namespace tavrel
