#pragma once

// The addresses that a view's owner asks for (the user's choices), handed to the engine one at
// a time. While the engine has not yet taken up the navigation last handed to it (its page
// process may still be starting), the next address waits and goes as soon as it has: the
// engine silently drops a navigation when two reach a page process that is not running yet.
// Only the latest waiting address is kept. The loads that the program starts itself (the page
// again, our error page) count as handed over too, so an address of the user waits for them;
// and none of them starts over a newer address of the user that is on its way.

#include <webkit2/webkit2.h>

#include <optional>
#include <string>

#include "gtk/source_gtk.h"

namespace tavrel {

class NavigationQueue {
 public:
  explicit NavigationQueue(WebKitWebView* view) : view_(view) {}
  ~NavigationQueue();
  NavigationQueue(const NavigationQueue&) = delete;
  NavigationQueue& operator=(const NavigationQueue&) = delete;

  // Loads `uri` (toolkit text), now or once the engine has taken up the navigation before it.
  void Navigate(std::string uri);

  // The engine reported a step of a load, or its failure: it has taken up the navigation last
  // handed to it, and a waiting address goes now.
  void LoadReported();
  // The page process ended and took its navigation with it: a waiting address goes now,
  // unless the program has just started a load of its own, which it waits for instead.
  void PageProcessGone();
  // Asked right before the program starts a load of its own. False: an address of the user went
  // at the last report and wins. True: the user's next address waits until this load is taken up.
  bool MayStartOwnLoad();

  // Nothing waits any more, and nothing is handed over from now on: the view is going.
  void Close();

 private:
  static void OnTakeUpOverdue(NavigationQueue* queue);
  void StartLoad(const std::string& uri);
  // Whether a waiting address went, one the engine will report on.
  bool TakeUp();
  void ExpectReport();
  void StopTimer();

  WebKitWebView* view_;
  std::optional<std::string> waiting_uri_;
  bool navigation_pending_ = false;  // handed to the engine, no report on it yet
  bool own_load_starting_ = false;   // the program started a load, no report on it yet
  bool newer_load_started_ = false;  // an address of the user went at the last report
  bool closed_ = false;
  SourceOwner overdue_source_;
};

}  // namespace tavrel
