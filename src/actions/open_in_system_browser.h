#pragma once

#include <string_view>

namespace tavrel {

// Whether an address may go to the desktop: it begins with "http://" or "https://", the scheme's
// letters in any case. Anything else (the empty text, a leading space or byte-order mark, a
// local path, another scheme) opens nothing.
bool PassesSchemeTest(std::string_view address);

// Asks the desktop to open an http or https address in the user's default browser, unchanged,
// and returns without waiting; every other text opens nothing. Failures are silent.
void OpenInSystemBrowser(std::string_view address);

}  // namespace tavrel
