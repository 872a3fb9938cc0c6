#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <optional>
#include <string>
#include <string_view>

#include "controls/browser_box_settings.h"
#include "engine/core/engine_behaviours_gtk.h"
#include "engine/core/web_engine_gtk.h"
#include "engine/pages/page_load_gtk.h"
#include "gtk/gobject_ref_gtk.h"
#include "gtk/signal_connection_gtk.h"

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
  // It goes through the view's page load, which hands it to the engine once the engine has
  // taken up the previous one (engine/pages/navigation_queue_gtk.h). The address is the user's choice (a button):
  // should it be a file, it is saved without a question.
  void SetBrowserUrl(std::string_view narrow_address);
  const std::string& url() const { return url_; }

  // Stops the page and destroys the view before the window goes, so a load in progress ends
  // without any message. Safe to call more than once.
  void TearDown();

  // The zoom level for a text size 0..4 (values outside are clamped).
  static double ZoomForFontSize(int font_size);

 private:
  static gboolean OnScriptDialog(WebKitWebView* view, WebKitScriptDialog* dialog, BrowserBoxGtk* self);

  void Navigate(std::string_view narrow_address);

  GObjectRef<WebKitWebContext> context_;
  GObjectRef<WebKitWebView> view_;
  GObjectRef<GtkWidget> host_;
  PageLoadGtk* page_load_ = nullptr;  // the view's, kept by the view; null once torn down
  std::string url_;
  SignalConnection script_dialog_;
};

}  // namespace tavrel
