#include "controls/label_win32.h"

#include <string>

#include "win32/window_class_win32.h"

namespace tavrel::win32 {
namespace {

constexpr char kLabelClass[] = "TavrelLabel";
// GWLP_USERDATA of a label window holds its draw-text flags, so painting needs no object.
constexpr UINT kCommonFlags = DT_NOCLIP | DT_SINGLELINE | DT_VCENTER;

}  // namespace

std::unique_ptr<Label> Label::Create(const ControlLayout& layout, HWND parent) {
  if (!RegisterWindowClassOnce(kLabelClass, &Label::Procedure, nullptr)) return nullptr;
  std::unique_ptr<Label> label(new Label(layout));
  label->window_ =
      CreateWindowExA(0, kLabelClass, layout.builtin_text, WS_CHILD | WS_CLIPSIBLINGS, layout.left, layout.top,
                      layout.width, layout.height, parent, nullptr, ProgramInstance(), nullptr);
  if (label->window_ == nullptr) return nullptr;
  const UINT alignment = layout.alignment == TextAlignment::Centre ? DT_CENTER : DT_LEFT;
  SetWindowLongPtrA(label->window_, GWLP_USERDATA, static_cast<LONG_PTR>(kCommonFlags | alignment));
  SendMessageA(label->window_, WM_SETFONT, reinterpret_cast<WPARAM>(DefaultGuiFont()), FALSE);
  return label;
}

void Label::SetText(std::string_view text) const {
  const std::string copy(text);
  SetWindowTextA(window_, copy.c_str());
  // The next paint fills the whole label anyway, so the old text needs no erasing.
  InvalidateRect(window_, nullptr, FALSE);
}

void Label::Paint(HWND window, UINT draw_flags) {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window, &paint);
  if (dc == nullptr) return;
  if (!IsRectEmpty(&paint.rcPaint)) {
    FillRect(dc, &paint.rcPaint, GetSysColorBrush(COLOR_BTNFACE));
    const int length = GetWindowTextLengthA(window);
    if (length > 0) {
      std::string text(static_cast<std::size_t>(length) + 1, '\0');
      const int got = GetWindowTextA(window, text.data(), length + 1);
      text.resize(static_cast<std::size_t>(got > 0 ? got : 0));
      RECT client;
      GetClientRect(window, &client);
      HGDIOBJ old_font = SelectObject(dc, DefaultGuiFont());
      SetBkMode(dc, TRANSPARENT);
      SetTextColor(dc, RGB(0, 0, 0));
      DrawTextA(dc, text.data(), static_cast<int>(text.size()), &client, draw_flags);
      SelectObject(dc, old_font);
    }
  }
  EndPaint(window, &paint);
}

LRESULT CALLBACK Label::Procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_ERASEBKGND:
      return 1;  // painting fills the background itself; erasing first would only flicker
    case WM_PAINT:
      try {
        Paint(window, static_cast<UINT>(GetWindowLongPtrA(window, GWLP_USERDATA)));
      } catch (...) {
        // Out of memory for the text: the label stays as it was; nothing leaves the procedure.
        ValidateRect(window, nullptr);
      }
      return 0;
    default:
      return DefWindowProcA(window, message, wparam, lparam);
  }
}

}  // namespace tavrel::win32
