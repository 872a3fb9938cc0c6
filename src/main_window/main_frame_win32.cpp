#include "main_window/main_frame_win32.h"

#include "controls/display_text.h"
#include "controls/native_control_win32.h"
#include "win32/window_class_win32.h"
#include "window/layout.h"

namespace tavrel::win32 {
namespace {

constexpr char kMainWindowClass[] = "TavrelMainWindow";
// The style bits that the window's settings decide; the rest (visibility and so on) is the
// window manager's.
constexpr DWORD kManagedStyle = WS_CAPTION | WS_SYSMENU | WS_DLGFRAME | WS_CLIPCHILDREN | WS_THICKFRAME |
                                WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_POPUP;
constexpr bool kHasSystemMenu = true;

HICON LoadProgramIcon(int size) {
  return static_cast<HICON>(LoadImageA(ProgramInstance(), "DEFAULT_ICON", IMAGE_ICON, size, size, 0));
}

std::string WithLastError(const char* what) {
  return std::string(what) + " (error " + std::to_string(GetLastError()) + ")";
}

}  // namespace

DWORD MainFrameStyleFor(std::string_view title) {
  DWORD style = WS_CLIPCHILDREN | WS_DLGFRAME;
  if (!title.empty() || kHasSystemMenu) style |= WS_CAPTION;
  if (kHasSystemMenu) style |= WS_SYSMENU;
  return style;
}

HWND CreateMainFrame(const std::string& title, WNDPROC procedure, void* creator, std::string& reason) {
  if (!RegisterWindowClassOnce(kMainWindowClass, procedure, nullptr)) {
    reason = WithLastError("the main window's class could not be registered");
    return nullptr;
  }
  const ScreenPoint place = CentredWindowPosition(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
  HWND frame = CreateWindowExA(0, kMainWindowClass, title.c_str(), MainFrameStyleFor(title), place.x, place.y,
                               kWindowOuterWidth, kWindowOuterHeight, nullptr, nullptr, ProgramInstance(), creator);
  if (frame == nullptr) {
    reason = WithLastError("the main window could not be created");
    return nullptr;
  }
  RECT outer;
  GetWindowRect(frame, &outer);
  if (outer.right - outer.left != kWindowOuterWidth || outer.bottom - outer.top != kWindowOuterHeight) {
    MoveWindow(frame, outer.left, outer.top, kWindowOuterWidth, kWindowOuterHeight, FALSE);
  }
  SendMessageA(frame, WM_SETFONT, reinterpret_cast<WPARAM>(DefaultGuiFont()), FALSE);
  return frame;
}

void ShowFrameTitle(HWND frame, const std::string& title) {
  SetWindowTextA(frame, std::string(ShownTitle(title)).c_str());
  const auto current = static_cast<DWORD>(GetWindowLongPtrA(frame, GWL_STYLE));
  const DWORD wanted = MainFrameStyleFor(title);
  if ((current & kManagedStyle) != wanted) {
    SetWindowLongPtrA(frame, GWL_STYLE, static_cast<LONG_PTR>((current & ~kManagedStyle) | wanted));
    SetWindowPos(frame, nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  }
}

void FrameIcons::SetOn(HWND frame) {
  large_ = IconHandle(LoadProgramIcon(32));
  small_ = IconHandle(LoadProgramIcon(16));
  if (large_.get() != nullptr) SendMessageA(frame, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(large_.get()));
  if (small_.get() != nullptr) SendMessageA(frame, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small_.get()));
}

void PaintFrameBackground(HWND frame) {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(frame, &paint);
  if (dc == nullptr) return;
  FillRect(dc, &paint.rcPaint, GetSysColorBrush(COLOR_BTNFACE));
  EndPaint(frame, &paint);
}

}  // namespace tavrel::win32
