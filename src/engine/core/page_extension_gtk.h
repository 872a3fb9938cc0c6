#pragma once

// The program's module for the engine's page processes (page_extension/): where it is found.

#include <string>

namespace tavrel {

// Beside the program in its build (page-extensions/), in its private library folder once
// installed (../lib/tavrel/page-extensions from the program's own folder, wherever the prefix
// is); empty when neither holds it, and the pages then run without it. Found from the
// program's own path only, never from the working folder or the environment: what is there
// runs inside every page process.
std::string PageExtensionDirectory();

}  // namespace tavrel
