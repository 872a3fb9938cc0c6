#include "win32/window_class_win32.h"

namespace tavrel::win32 {

HINSTANCE ProgramInstance() { return GetModuleHandleA(nullptr); }

bool RegisterWindowClassOnce(const char* name, WNDPROC procedure, HBRUSH background) {
  WNDCLASSEXA existing{};
  existing.cbSize = sizeof(existing);
  if (GetClassInfoExA(ProgramInstance(), name, &existing)) return true;

  WNDCLASSEXA window_class{};
  window_class.cbSize = sizeof(window_class);
  window_class.style = CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
  window_class.lpfnWndProc = procedure;
  window_class.hInstance = ProgramInstance();
  window_class.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));  // IDC_ARROW
  window_class.hbrBackground = background;
  window_class.lpszClassName = name;
  return RegisterClassExA(&window_class) != 0;
}

}  // namespace tavrel::win32
