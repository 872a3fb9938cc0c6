#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <optional>
#include <string>
#include <string_view>

#include "controls/browser_box_settings.h"
#include "engine/core/engine_behaviours_gtk.h"
#include "gtk/gobject_ref_gtk.h"
#include "gtk/signal_connection_gtk.h"
#include "engine/core/web_engine_gtk.h"

namespace tavrel {

// The embedded browser: a web view inside a host that the window places at the layout's
// rectangle. The host never takes the focus itself; whoever wants to focus the browser focuses
// the web view (FocusWidget), which gives the caret back to the page's own focused field.
class BrowserBoxGtk {
 public:
  // Makes the engine's context and view, attaches the engine behaviours and starts the first
  // navigation to settings.url. The main window must already exist (the behaviours need it).
  BrowserBoxGtk(const BrowserBoxSettings& settings, GtkWindow* main_window, EngineBehaviourHooks hooks,
                const WebEngineChoices& choices);
  ~BrowserBoxGtk();
  BrowserBoxGtk(const BrowserBoxGtk&) = delete;
  BrowserBoxGtk& operator=(const BrowserBoxGtk&) = delete;

  GtkWidget* host() const { return host_.get(); }
  GtkWidget* FocusWidget() const { return GTK_WIDGET(view_.get()); }
  WebKitWebView* view() const { return view_.get(); }
  // Whether `widget` is the host, the web view or inside it.
  bool Contains(GtkWidget* widget) const;

  // Stores the address and starts loading it; returns at once, shows nothing, never fails.
  // While the engine has not yet taken up the previous address (its page process may still be
  // starting), the new one waits and goes to the engine as soon as it has: the engine silently
  // drops a navigation when two reach a page process that is not running yet. Only the latest
  // waiting address is kept. The address is the user's choice (a button): should it be a file,
  // it is saved without a question.
  void SetBrowserUrl(std::string_view narrow_address);
  const std::string& url() const { return url_; }

  // Stops the page and destroys the view before the window goes, so a load in progress ends
  // without any message. Safe to call more than once.
  void TearDown();

  // The zoom level for a text size 0..4 (values outside are clamped).
  static double ZoomForFontSize(int font_size);

 private:
  static gboolean OnScriptDialog(WebKitWebView* view, WebKitScriptDialog* dialog, BrowserBoxGtk* self);
  static gboolean OnTakeUpOverdue(gpointer self);

  void Navigate(std::string_view narrow_address);
  void StartLoad(const std::string& uri);
  // The engine has taken up the navigation last handed to it; a waiting address may go now.
  // Whether one went.
  bool NavigationTakenUp();
  // The engine behaviours start a load of their own; addresses of ours wait until it is taken up.
  void OwnLoadStarting();

  std::optional<std::string> waiting_uri_;  // toolkit text of the address that waits
  bool navigation_pending_ = false;         // handed to the engine, no load event for it yet
  bool own_load_starting_ = false;          // the behaviours started a load, no load event yet
  bool newer_load_started_ = false;         // a waiting address went when the last load failed
  guint overdue_source_ = 0;
  SignalConnection load_changed_;
  SignalConnection load_failed_;
  SignalConnection process_terminated_;

  GObjectRef<WebKitWebContext> context_;
  GObjectRef<WebKitWebView> view_;
  GObjectRef<GtkWidget> host_;
  std::string url_;
  SignalConnection script_dialog_;
};

}  // namespace tavrel
