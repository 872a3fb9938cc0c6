#include "main_window/app_icon_gtk.h"

#include <gio/gio.h>

#include <initializer_list>

#include "gtk/glib_owned_gtk.h"
#include "gtk/gobject_ref_gtk.h"

extern "C" GResource* tavrel_get_resource(void);

namespace tavrel {

void SetProgramIcon(GtkWindow* window) {
  GResource* resource = tavrel_get_resource();
  GList* icons = nullptr;
  for (const char* path :
       {"/org/tavrel/icons/tavrel-16.png", "/org/tavrel/icons/tavrel-32.png", "/org/tavrel/icons/tavrel-128.png"}) {
    const GBytesOwned bytes(g_resource_lookup_data(resource, path, G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr));
    if (bytes == nullptr) continue;
    const auto stream = GObjectRef<GInputStream>::Adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_stream(stream.get(), nullptr, nullptr);
    if (pixbuf != nullptr) icons = g_list_append(icons, pixbuf);
  }
  gtk_window_set_icon_list(window, icons);
  g_list_free_full(icons, g_object_unref);
}

}  // namespace tavrel
