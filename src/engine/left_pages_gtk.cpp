/*
 * Turns off the page cache in the view's settings object, and so for any view sharing it.
 */
#include "engine/left_pages_gtk.h"

namespace tavrel {

void EndPagesWhenLeft(WebKitWebView* view) {
  webkit_settings_set_enable_page_cache(webkit_web_view_get_settings(view), FALSE);
}

}  // namespace tavrel
