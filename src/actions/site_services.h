#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace tavrel {

// What the actions need from outside the window: the site's texts and the desktop.
struct SiteServices {
  std::function<std::string(std::string_view address)> fetch_remote_text;
  std::function<void(std::string_view address)> open_in_system_browser;
};

}  // namespace tavrel
