#pragma once

namespace tavrel {

// The look that makes the window exactly its outer size and fits the captions into their
// buttons: no decoration margins or shadows, a compact caption bar, compact buttons, the dialog
// colour behind labels and the client area. Installed once per process for the default screen.
void InstallWindowStyle();

}  // namespace tavrel
