#pragma once

// The main window's own frame, without its controls: its window class, its fixed outer size
// centred on the screen, its font and icons, the style its title gives it, its background.

#include <windows.h>

#include <string>
#include <string_view>
#include <type_traits>

#include "base/owned.h"

namespace tavrel::win32 {

// An icon loaded from the program's resources.
using IconHandle = Owned<std::remove_pointer_t<HICON>, DestroyIcon>;

// The window style that the window's settings give with this title.
DWORD MainFrameStyleFor(std::string_view title);

// Creates the frame hidden, centred on the screen at the layout's outer size, with `title`;
// `procedure` gets `creator` in WM_NCCREATE's CREATESTRUCT. Nothing, with the reason, when
// Windows refuses.
HWND CreateMainFrame(const std::string& title, WNDPROC procedure, void* creator, std::string& reason);

// Shows `title` in the caption and sets the style bits it decides; the frame is redrawn when
// they change.
void ShowFrameTitle(HWND frame, const std::string& title);

// The program's large and small icons, set on the frame for as long as this lives.
class FrameIcons {
 public:
  void SetOn(HWND frame);

 private:
  IconHandle large_;
  IconHandle small_;
};

// WM_PAINT: the client area in the button face colour (the background is not erased first).
void PaintFrameBackground(HWND frame);

}  // namespace tavrel::win32
