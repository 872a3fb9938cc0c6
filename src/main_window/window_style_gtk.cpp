#include "main_window/window_style_gtk.h"

#include <gtk/gtk.h>

#include "gtk/gobject_ref_gtk.h"

namespace tavrel {
namespace {

constexpr char kCss[] = R"css(
window.tavrel-main decoration,
window.tavrel-main.csd decoration,
window.tavrel-main.solid-csd decoration {
  margin: 0; padding: 0; border-width: 0; box-shadow: none; border-radius: 0;
}
window.tavrel-main.solid-csd { margin: 0; padding: 0; border-width: 0; box-shadow: none; }
headerbar.tavrel-caption, window.tavrel-main.csd headerbar.tavrel-caption {
  min-height: 0; padding: 0 2px 0 6px; margin: 0; border-radius: 0;
}
headerbar.tavrel-caption .title { font-weight: bold; font-size: 9pt; }
headerbar.tavrel-caption button.titlebutton { min-height: 0; min-width: 0; padding: 3px; margin: 2px 0; }
tavrel-layout { background-color: @theme_bg_color; }
.tavrel-label { background-color: @theme_bg_color; font-size: 9pt; }
button.tavrel-button { font-size: 9pt; padding: 0 2px; min-height: 0; min-width: 0; }
)css";

}  // namespace

void InstallWindowStyle() {
  static bool installed = false;
  if (installed) return;
  GdkScreen* screen = gdk_screen_get_default();
  if (screen == nullptr) return;
  // The screen keeps a reference of its own.
  const auto provider = GObjectRef<GtkCssProvider>::Adopt(gtk_css_provider_new());
  gtk_css_provider_load_from_data(provider.get(), kCss, -1, nullptr);
  gtk_style_context_add_provider_for_screen(screen, GTK_STYLE_PROVIDER(provider.get()),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  installed = true;
}

}  // namespace tavrel
