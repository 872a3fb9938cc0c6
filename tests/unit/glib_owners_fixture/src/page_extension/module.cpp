#include <glib.h>

void Later(GSourceFunc again) { g_timeout_add(100, again, nullptr); }
