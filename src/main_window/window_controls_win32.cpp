#include "main_window/window_controls_win32.h"

#include "controls/browser_box_win32.h"
#include "controls/button_win32.h"
#include "controls/label_win32.h"
#include "window/control_states.h"
#include "window/layout.h"

namespace tavrel::win32 {
namespace {

std::string WindowText(HWND window) {
  const int length = GetWindowTextLengthA(window);
  if (length <= 0) return {};
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  const int got = GetWindowTextA(window, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(got > 0 ? got : 0));
  return text;
}

const Button* AsButton(const NativeControl* control) {
  if (control == nullptr || control->Layout().type != ControlType::Button) return nullptr;
  return static_cast<const Button*>(control);
}

const Label* AsLabel(const NativeControl* control) {
  if (control == nullptr || control->Layout().type != ControlType::Label) return nullptr;
  return static_cast<const Label*>(control);
}

}  // namespace

WindowControls::WindowControls() = default;
WindowControls::~WindowControls() = default;

bool WindowControls::Create(HWND parent, const BrowserBoxSettings& browser, const ClickHandler& clicked,
                            std::string& reason) {
  for (const ControlLayout* layout : ControlsInCreationOrder()) {
    std::unique_ptr<NativeControl> control;
    std::string why;
    switch (layout->type) {
      case ControlType::Label:
        control = Label::Create(*layout, parent);
        break;
      case ControlType::Button: {
        const ControlId id = layout->id;
        control = Button::Create(*layout, parent, layout->creation_index + 1, [clicked, id] {
          if (clicked) clicked(id);
        });
        break;
      }
      case ControlType::BrowserBox: {
        auto box = BrowserBox::Create(*layout, browser, parent, why);
        browser_ = box.get();
        control = std::move(box);
        break;
      }
    }
    if (!control) {
      if (why.empty()) why = "error " + std::to_string(GetLastError());
      reason = std::string("control ") + layout->name + " could not be created: " + why;
      return false;
    }
    by_id_[layout->id] = control.get();
    controls_.push_back(std::move(control));
  }
  return true;
}

void WindowControls::Clear() {
  by_id_ = {};
  controls_.clear();
  browser_ = nullptr;
}

void WindowControls::StackInLayoutOrder() const {
  HWND above = HWND_TOP;
  for (const ControlLayout& layout : MainWindowLayout()) {
    const NativeControl* control = Find(layout.id);
    if (control == nullptr) continue;
    SetWindowPos(control->Handle(), above, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    above = control->Handle();
  }
}

void WindowControls::ShowAll() const {
  for (const auto& control : controls_) ShowWindow(control->Handle(), SW_SHOWNA);
}

const NativeControl* WindowControls::OfHandle(HWND window) const {
  for (const auto& control : controls_) {
    if (control->Handle() == window) return control.get();
  }
  return nullptr;
}

FocusState WindowControls::FocusOf(HWND focus, HWND frame) const {
  if (focus == nullptr || focus == frame) return {FocusPlace::MainWindow, std::nullopt};
  for (const auto& control : controls_) {
    HWND own = control->Handle();
    if (focus == own || GetParent(focus) == own) return {FocusPlace::OnControl, control->Layout().id};
  }
  for (const auto& control : controls_) {
    if (IsChild(control->Handle(), focus)) return {FocusPlace::DeeperInside, control->Layout().id};
  }
  return {FocusPlace::MainWindow, std::nullopt};
}

std::vector<ControlState> WindowControls::LabelAndButtonStates() const {
  return GatherControlStates([this](ControlId id) -> std::optional<ControlState> {
    const NativeControl* control = Find(id);
    if (control == nullptr) return std::nullopt;
    HWND handle = control->Handle();
    return ControlState{id, WindowText(handle), IsWindowVisible(handle) != FALSE, IsWindowEnabled(handle) != FALSE};
  });
}

void WindowControls::ReportClicked(ControlId button) const {
  if (const Button* control = AsButton(Find(button))) control->ReportClicked();
}

bool WindowControls::ReportClickedByHandle(HWND button) const {
  const Button* control = AsButton(OfHandle(button));
  if (control == nullptr) return false;
  control->ReportClicked();
  return true;
}

void WindowControls::SetButtonCaption(ControlId button, std::string_view text) const {
  if (const Button* control = AsButton(Find(button))) control->SetCaption(text);
}

void WindowControls::SetLabelText(ControlId label, std::string_view text) const {
  if (const Label* control = AsLabel(Find(label))) control->SetText(text);
}

}  // namespace tavrel::win32
