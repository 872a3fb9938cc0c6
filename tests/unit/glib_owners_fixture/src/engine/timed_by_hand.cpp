// g_timeout_add(100, Tick, this) in a comment is only a name.
#include <gtk/gtk.h>

static const char* kNote = "g_object_set_data(widget, key, value)";

void Start(GtkWidget* widget, GSourceFunc tick) {
  guint id = g_timeout_add_seconds(2, tick, widget);
  g_source_remove(id);
  g_idle_add(tick, widget);
  g_object_set_data(G_OBJECT(widget), "mark", GINT_TO_POINTER(1));
  if (g_object_get_data(G_OBJECT(widget), "mark") != nullptr) return;
  g_object_ref(widget);
  g_object_ref_sink(widget);
  g_object_set_data_full(G_OBJECT(widget), "kept", nullptr, nullptr);
  g_object_weak_ref(G_OBJECT(widget), nullptr, nullptr);
}
