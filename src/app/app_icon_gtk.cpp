#include "app/app_icon_gtk.h"

#include <gio/gio.h>

#include <initializer_list>

extern "C" GResource* tavrel_get_resource(void);

namespace tavrel {

void SetProgramIcon(GtkWindow* window) {
  GResource* resource = tavrel_get_resource();
  GList* icons = nullptr;
  for (const char* path : {"/org/tavrel/icons/tavrel-16.png", "/org/tavrel/icons/tavrel-32.png",
                           "/org/tavrel/icons/tavrel-128.png"}) {
    GBytes* bytes = g_resource_lookup_data(resource, path, G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
    if (bytes == nullptr) continue;
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_stream(stream, nullptr, nullptr);
    g_object_unref(stream);
    g_bytes_unref(bytes);
    if (pixbuf != nullptr) icons = g_list_append(icons, pixbuf);
  }
  gtk_window_set_icon_list(window, icons);
  g_list_free_full(icons, g_object_unref);
}

}  // namespace tavrel
