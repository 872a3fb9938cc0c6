#pragma once

// Owners of what GLib hands over for its caller to free.

#include <glib.h>

#include "base/owned.h"

namespace tavrel {

using GCharOwned = Owned<gchar, g_free>;  // a string (or any block) from g_strdup, g_build_filename, ...
using GUriOwned = Owned<GUri, g_uri_unref>;
using GBytesOwned = Owned<GBytes, g_bytes_unref>;
using GVariantOwned = Owned<GVariant, g_variant_unref>;
using GErrorOwned = Owned<GError, g_error_free>;

}  // namespace tavrel
