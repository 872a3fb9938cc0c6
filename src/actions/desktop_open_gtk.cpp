#include <gio/gio.h>

#include <string>

#include "actions/desktop_open.h"

namespace tavrel {

void AskDesktopToOpen(std::string_view address) {
  // GIO hands the address to the default handler's argv as it is: no shell parses it.
  // Whatever goes wrong stays silent; the desktop shows what it shows.
  const std::string uri(address);
  GError* error = nullptr;
  g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error);
  g_clear_error(&error);
}

}  // namespace tavrel
