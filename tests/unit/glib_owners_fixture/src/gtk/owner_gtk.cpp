#include <glib-object.h>

void Keep(GObject* object, gpointer data) { g_object_set_data(object, "kept", data); }
