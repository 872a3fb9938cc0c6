#include "controls/browser_box_gtk.h"

#include <algorithm>
#include <array>
#include <utility>

#include "controls/display_text.h"
#include "engine/downloads/download_consent_gtk.h"
#include "engine/pages/page_load_gtk.h"
#include "gtk/engine_signals_gtk.h"

namespace tavrel {
namespace {

// Text zoom for "最小" .. "最大", the middle one being the page as its author made it.
constexpr std::array<double, 5> kTextZoom = {0.7, 0.85, 1.0, 1.15, 1.3};

}  // namespace

double BrowserBoxGtk::ZoomForFontSize(int font_size) {
  return kTextZoom[static_cast<std::size_t>(std::clamp(font_size, 0, 4))];
}

BrowserBoxGtk::BrowserBoxGtk(const BrowserBoxSettings& settings, GtkWindow* main_window, EngineBehaviourHooks hooks,
                             const WebEngineChoices& choices)
    : context_(MakeWebContext(choices)),
      view_(GObjectRef<WebKitWebView>::Adopt(
          WEBKIT_WEB_VIEW(g_object_ref_sink(webkit_web_view_new_with_context(context_.get()))))),
      host_(GObjectRef<GtkWidget>::Adopt(GTK_WIDGET(g_object_ref_sink(gtk_event_box_new())))) {
  AttachEngineBehaviours(view_.get(), main_window, std::move(hooks));
  page_load_ = PageLoadGtk::Of(view_.get());

  gtk_event_box_set_visible_window(GTK_EVENT_BOX(host_.get()), FALSE);
  gtk_widget_set_can_focus(host_.get(), FALSE);
  gtk_container_add(GTK_CONTAINER(host_.get()), GTK_WIDGET(view_.get()));
  gtk_widget_show(GTK_WIDGET(view_.get()));

  WebKitSettings* engine = webkit_web_view_get_settings(view_.get());
  webkit_settings_set_hardware_acceleration_policy(engine, choices.acceleration);
  webkit_settings_set_zoom_text_only(engine, TRUE);
  webkit_web_view_set_zoom_level(view_.get(), ZoomForFontSize(settings.FontSize));
  // The engine has no offline mode to switch; pages come from the network under its usual cache
  // rules, which is what Offline = false asks for.
  if (settings.Silent) {
    script_dialog_ = Connect(view_.get(), engine_signals::kScriptDialog, OnScriptDialog, this);
  }
  // The home page is the program's choice, not the user's: should it be a file, it is asked
  // about like any download a page starts.
  if (!settings.url.empty()) Navigate(settings.url);
}

BrowserBoxGtk::~BrowserBoxGtk() { TearDown(); }

bool BrowserBoxGtk::Contains(GtkWidget* widget) const {
  if (widget == nullptr || !host_) return false;
  return widget == host_.get() || gtk_widget_is_ancestor(widget, host_.get());
}

void BrowserBoxGtk::SetBrowserUrl(std::string_view narrow_address) {
  // Every address set from outside comes from a button the user clicked; if it turns out to be
  // a file, that is the file the user asked for.
  if (view_) AllowADownloadFromTheNextLoad(view_.get(), ToolkitText(std::string(narrow_address)));
  Navigate(narrow_address);
}

void BrowserBoxGtk::Navigate(std::string_view narrow_address) {
  url_.assign(narrow_address);
  if (page_load_ != nullptr) page_load_->Navigate(ToolkitText(url_));
}

gboolean BrowserBoxGtk::OnScriptDialog(WebKitWebView*, WebKitScriptDialog*, BrowserBoxGtk*) {
  // Silent: the engine's dialogs are taken as answered, none is shown.
  return TRUE;
}

void BrowserBoxGtk::TearDown() {
  script_dialog_.Disconnect();
  // The stop and the end of the page process below are reported like any other; nothing of
  // ours may start in answer to them.
  if (page_load_ != nullptr) page_load_->Close();
  page_load_ = nullptr;
  if (view_) {
    webkit_web_view_stop_loading(view_.get());
    // The page's process is ended before the view goes, so that no late message of it (a
    // fullscreen page sends some after it has left fullscreen) reaches a view that no longer
    // exists; the engine would crash on it.
    webkit_web_view_terminate_web_process(view_.get());
    gtk_widget_destroy(host_.get());
  }
  view_.reset();
  host_.reset();
  context_.reset();
}

}  // namespace tavrel
