#include "controls/button_win32.h"

#include <string>

#include "win32/window_class_win32.h"

namespace tavrel::win32 {

std::unique_ptr<Button> Button::Create(const ControlLayout& layout, HWND parent, int id,
                                       std::function<void()> clicked) {
  std::unique_ptr<Button> button(new Button(layout));
  button->clicked_ = std::move(clicked);
  DWORD style = BS_PUSHBUTTON | BS_CENTER | BS_VCENTER | BS_MULTILINE | WS_CHILD | WS_CLIPSIBLINGS;
  if (layout.tab_stop) style |= WS_TABSTOP;
  button->window_ =
      CreateWindowExA(0, "BUTTON", layout.builtin_text, style, layout.left, layout.top, layout.width, layout.height,
                      parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), ProgramInstance(), nullptr);
  if (button->window_ == nullptr) return nullptr;
  SendMessageA(button->window_, WM_SETFONT, reinterpret_cast<WPARAM>(DefaultGuiFont()), FALSE);
  return button;
}

void Button::SetCaption(std::string_view text) const {
  const std::string copy(text);
  SetWindowTextA(window_, copy.c_str());
}

void Button::ReportClicked() const {
  if (clicked_) clicked_();
}

}  // namespace tavrel::win32
