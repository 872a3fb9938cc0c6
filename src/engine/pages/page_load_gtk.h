#pragma once

// One view's page loads, told once. The page load connects each page signal of its view once
// and hands what the engine reports on, as typed steps, to the parts that act on it: the
// queue of the user's addresses, our error page for failed loads, the watchdog for loads that
// end without a word, the recovery of an ended page process, and the download consent. The
// order in which they hear an event is written here, in one place; the parts never connect to
// the view themselves, and none reads another's state. A load that a part starts itself (the
// address again, our error page) goes through the page load too, so that a newer address of
// the user wins over it.

#include <webkit2/webkit2.h>

#include <chrono>
#include <string>

#include "engine/pages/failed_load_gtk.h"
#include "engine/pages/load_events_gtk.h"
#include "engine/pages/load_watchdog_gtk.h"
#include "engine/pages/navigation_queue_gtk.h"
#include "engine/pages/page_process_gtk.h"

namespace tavrel {

// Decides a navigation or an answer of a view once everyone has seen it; true when decided (or
// held to be decided later).
using PolicyDecider = bool (*)(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);

class PageLoadGtk {
 public:
  // Makes the page load of `view`, kept for the view's life, and connects its signals; the
  // decisions on its navigations are `decide`'s. Call once per view, right after it is made;
  // a second call finds the first one's.
  static PageLoadGtk& AttachTo(WebKitWebView* view, PolicyDecider decide);
  // The page load of `view`, or null when none was attached.
  static PageLoadGtk* Of(WebKitWebView* view);

  PageLoadGtk(WebKitWebView* view, PolicyDecider decide);
  PageLoadGtk(const PageLoadGtk&) = delete;
  PageLoadGtk& operator=(const PageLoadGtk&) = delete;

  // An address the user asked for (toolkit text): see NavigationQueue.
  void Navigate(std::string uri) { queue_.Navigate(std::move(uri)); }
  // How long a load may wait for its page (kPageAnswerLimit unless set), from the next load on.
  void SetAnswerLimit(std::chrono::milliseconds limit) { watchdog_.SetLimit(limit); }
  // The view is going: nothing more is started in it, whatever the engine still reports.
  void Close();

 private:
  static void OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, PageLoadGtk* self);
  static gboolean OnLoadFailed(WebKitWebView* view, WebKitLoadEvent event, gchar* failing_uri, GError* error,
                               PageLoadGtk* self);
  static gboolean OnLoadFailedWithTlsErrors(WebKitWebView* view, gchar* failing_uri, GTlsCertificate* certificate,
                                            GTlsCertificateFlags errors, PageLoadGtk* self);
  static gboolean OnAuthenticate(WebKitWebView* view, WebKitAuthenticationRequest* request, PageLoadGtk* self);
  static void OnPageProcessGone(WebKitWebView* view, WebKitWebProcessTerminationReason reason, PageLoadGtk* self);
  static gboolean OnDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 PageLoadGtk* self);
  static void OnResourceLoadStarted(WebKitWebView* view, WebKitWebResource* resource, WebKitURIRequest* request,
                                    PageLoadGtk* self);

  void Stepped(LoadStep step);
  // Whether the failure was ours to answer (the engine's own error page is then not shown).
  bool Failed(const LoadFailure& failure);
  void PageProcessGone(WebKitWebProcessTerminationReason reason);
  void StartOwnLoad(const OwnLoad& load);
  std::string CurrentAddress() const;

  WebKitWebView* view_;  // the view that keeps this page load
  PolicyDecider decide_;
  NavigationQueue queue_;
  FailedLoads failed_loads_;
  LoadWatchdog watchdog_;
  PageProcessRecovery recovery_;
  bool closed_ = false;
};

}  // namespace tavrel
