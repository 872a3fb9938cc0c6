// The engine's own floor for the start-up benchmark: one GTK window holding one web view that
// loads the site's home page at once and shows it, with nothing read first and nothing else
// built. The engine is set up by the program's own functions, and its view gets the program's
// settings, so the difference between the two is what the program does around the engine.
//   tavrel-bare-window [ADDRESS]     (default: the site this build is made for)
#include <gtk/gtk.h>
#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gsettingsbackend.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <optional>
#include <string>

#include "engine/core/engine_behaviours_gtk.h"
#include "engine/core/software_gl_gtk.h"
#include "engine/core/web_engine_gtk.h"
#include "gtk/gobject_ref_gtk.h"
#include "remote/site_addresses.h"
#include "window/layout.h"

namespace {

// The program's view settings: its own (the choices' compositing, text-only zoom at the middle
// text size) and those its engine behaviours apply to every view.
void ApplyProgramViewSettings(WebKitWebView* view, const tavrel::WebEngineChoices& choices) {
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_hardware_acceleration_policy(settings, choices.acceleration);
  webkit_settings_set_zoom_text_only(settings, TRUE);
  webkit_web_view_set_zoom_level(view, 1.0);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_fullscreen(settings, TRUE);
  webkit_settings_set_enable_media(settings, TRUE);
  webkit_settings_set_enable_mediasource(settings, TRUE);
  webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
}

int Run(const std::string& address) {
  // The same order as the program: GTK first, then (without a GPU) GIO's settings module and
  // the software GL driver loaded on a worker while the window is built.
  std::optional<tavrel::SoftwareGlDriverPreload> software_gl;
  if (gtk_init_check(nullptr, nullptr) == FALSE) {
    std::fprintf(stderr, "tavrel-bare-window: cannot open the display\n");
    return 1;
  }
  if (!tavrel::HasGpuRenderNode()) {
    g_object_unref(g_settings_backend_get_default());
    software_gl.emplace();
  }

  tavrel::WebEngineChoices choices = tavrel::ChooseWebEngineSettings();
  // The floor's page processes carry nothing of the program's own.
  choices.page_extension_directory.clear();
  tavrel::GObjectRef<WebKitWebContext> context = tavrel::MakeWebContext(choices);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "tavrel-bare-window");
  gtk_window_set_default_size(GTK_WINDOW(window), tavrel::kWindowOuterWidth, tavrel::kWindowOuterHeight);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  // As the program lets its site's own pages do: the page may start a film with its sound.
  auto policies = tavrel::GObjectRef<WebKitWebsitePolicies>::Adopt(
      webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr));
  GtkWidget* view = GTK_WIDGET(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context.get(), "website-policies", policies.get(), nullptr));
  ApplyProgramViewSettings(WEBKIT_WEB_VIEW(view), choices);
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), address.c_str());
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // As in the program: the engine's processes read this when they start.
  tavrel::PrepareEngineProcessEnvironment();
  const std::string address = argc > 1 ? argv[1] : tavrel::BuiltInSiteAddresses().SiteBase;
  return Run(address);
}
