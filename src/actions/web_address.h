#pragma once

#include <string_view>

namespace tavrel {

// Whether a text from the site names an http or https address for the embedded browser, read
// the way the engine reads an address: leading spaces and control bytes are dropped, tabs and
// line breaks anywhere are ignored, and the scheme's letters may be of any case. Every other
// text ("javascript:", "data:", "file:", a UNC path, a bare host name, another scheme) would run
// or open something in whatever page the browser shows, so it never reaches the browser.
bool IsWebAddressForBrowser(std::string_view text);

}  // namespace tavrel
