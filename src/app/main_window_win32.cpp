#include "app/main_window_win32.h"

#include <exception>

#include "controls/browser_box_win32.h"
#include "controls/button_win32.h"
#include "controls/label_win32.h"
#include "win32/window_class_win32.h"
#include "window/layout.h"
#include "window/pending_events.h"

namespace tavrel::win32 {
namespace {

constexpr char kMainWindowClass[] = "TavrelMainWindow";
// The style bits that the window's settings decide; the rest (visibility and so on) is the
// window manager's.
constexpr DWORD kManagedStyle = WS_CAPTION | WS_SYSMENU | WS_DLGFRAME | WS_CLIPCHILDREN | WS_THICKFRAME |
                                WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_POPUP;
constexpr bool kHasSystemMenu = true;

bool IsKeyboardMessage(UINT message) { return message >= WM_KEYFIRST && message <= WM_KEYLAST; }

bool KeyHeld(int virtual_key) { return GetKeyState(virtual_key) < 0; }

// F4 with Alt held (bit 29 of a system key's lParam): the system's close, as the close box.
bool IsAltF4(const MSG& message) {
  return message.message == WM_SYSKEYDOWN && message.wParam == VK_F4 && (message.lParam & (1 << 29)) != 0;
}

KeyPress ToKeyPress(const MSG& message) {
  KeyPress key;
  key.ctrl = KeyHeld(VK_CONTROL);
  key.shift = KeyHeld(VK_SHIFT);
  key.alt = KeyHeld(VK_MENU) || (message.message == WM_SYSKEYDOWN && (message.lParam & (1 << 29)) != 0);
  const auto code = static_cast<unsigned>(message.wParam);
  if (code == VK_TAB) {
    key.key = KeyName::Tab;
  } else if (code == VK_ESCAPE) {
    key.key = KeyName::Escape;
  } else if (code == VK_RETURN) {
    key.key = KeyName::Enter;
  } else if (code == VK_F1) {
    key.key = KeyName::F1;
  } else if (code >= 'A' && code <= 'Z') {
    key.key = KeyName::Character;
    key.character = static_cast<char>('a' + (code - 'A'));
  } else if (code >= '0' && code <= '9') {
    key.key = KeyName::Character;
    key.character = static_cast<char>(code);
  } else if (code >= VK_NUMPAD0 && code <= VK_NUMPAD9) {
    key.key = KeyName::Character;
    key.character = static_cast<char>('0' + (code - VK_NUMPAD0));
  }
  return key;
}

std::string WindowText(HWND window) {
  const int length = GetWindowTextLengthA(window);
  if (length <= 0) return {};
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  const int got = GetWindowTextA(window, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(got > 0 ? got : 0));
  return text;
}

HICON LoadProgramIcon(int size) {
  return static_cast<HICON>(LoadImageA(ProgramInstance(), "DEFAULT_ICON", IMAGE_ICON, size, size, 0));
}

}  // namespace

MainWindow::MainWindow(BrowserBoxSettings browser, MainWindowHooks hooks)
    : wake_up_(std::make_shared<EventHandle>(CreateEventA(nullptr, FALSE, FALSE, nullptr))),
      browser_settings_(std::move(browser)),
      hooks_(std::move(hooks)),
      title_(kBuiltInWindowTitle) {}

MainWindow::~MainWindow() { DestroyEverything(); }

void MainWindow::DestroyEverything() {
  if (window_ != nullptr) DestroyWindow(window_);  // its children go with it
  window_ = nullptr;
  by_id_ = {};
  controls_.clear();
  browser_ = nullptr;
}

DWORD MainWindow::StyleFor(std::string_view title) {
  DWORD style = WS_CLIPCHILDREN | WS_DLGFRAME;
  if (!title.empty() || kHasSystemMenu) style |= WS_CAPTION;
  if (kHasSystemMenu) style |= WS_SYSMENU;
  return style;
}

bool MainWindow::Build(std::string* error) {
  if (*wake_up_ == nullptr) {
    if (error != nullptr) *error = "no event for the reading thread (error " + std::to_string(GetLastError()) + ")";
    return false;
  }
  HandlePendingMessagesOnce();
  std::string reason;
  if (!CreateMainWindow(reason) || !CreateControls(reason)) {
    DestroyEverything();
    if (error != nullptr) *error = reason;
    return false;
  }
  StackControls();
  ShowControls();
  HandlePendingMessagesOnce();
  return true;
}

void MainWindow::Show() {
  if (window_ == nullptr) return;
  // From here on the event loop runs, and the window's end is the loop's end.
  built_ = true;
  ShowWindow(window_, SW_SHOW);
}

bool MainWindow::CreateMainWindow(std::string& reason) {
  if (!RegisterWindowClassOnce(kMainWindowClass, &MainWindow::Procedure, nullptr)) {
    reason = "the main window's class could not be registered (error " + std::to_string(GetLastError()) + ")";
    return false;
  }
  const ScreenPoint place = CentredWindowPosition(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
  window_ = CreateWindowExA(0, kMainWindowClass, title_.c_str(), StyleFor(title_), place.x, place.y, kWindowOuterWidth,
                            kWindowOuterHeight, nullptr, nullptr, ProgramInstance(), this);
  if (window_ == nullptr) {
    reason = "the main window could not be created (error " + std::to_string(GetLastError()) + ")";
    return false;
  }
  RECT outer;
  GetWindowRect(window_, &outer);
  if (outer.right - outer.left != kWindowOuterWidth || outer.bottom - outer.top != kWindowOuterHeight) {
    MoveWindow(window_, outer.left, outer.top, kWindowOuterWidth, kWindowOuterHeight, FALSE);
  }
  SendMessageA(window_, WM_SETFONT, reinterpret_cast<WPARAM>(DefaultGuiFont()), FALSE);
  large_icon_ = IconHandle(LoadProgramIcon(32));
  small_icon_ = IconHandle(LoadProgramIcon(16));
  if (large_icon_.get() != nullptr) SendMessageA(window_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(large_icon_.get()));
  if (small_icon_.get() != nullptr) {
    SendMessageA(window_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small_icon_.get()));
  }
  return true;
}

bool MainWindow::CreateControls(std::string& reason) {
  for (const ControlLayout* layout : ControlsInCreationOrder()) {
    std::unique_ptr<NativeControl> control;
    switch (layout->type) {
      case ControlType::Label:
        control = Label::Create(*layout, window_);
        break;
      case ControlType::Button: {
        const ControlId id = layout->id;
        control = Button::Create(*layout, window_, layout->creation_index + 1, [this, id] {
          if (hooks_.clicked) hooks_.clicked(id);
        });
        break;
      }
      case ControlType::BrowserBox: {
        auto box = BrowserBox::Create(*layout, browser_settings_, window_);
        browser_ = box.get();
        control = std::move(box);
        break;
      }
    }
    if (!control) {
      reason = std::string("control ") + layout->name + " could not be created";
      return false;
    }
    by_id_[layout->id] = control.get();
    controls_.push_back(std::move(control));
  }
  return true;
}

void MainWindow::StackControls() const {
  HWND above = HWND_TOP;
  for (const ControlLayout& layout : MainWindowLayout()) {
    const NativeControl* control = FindControl(layout.id);
    if (control == nullptr) continue;
    SetWindowPos(control->Handle(), above, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    above = control->Handle();
  }
}

void MainWindow::ShowControls() const {
  for (const auto& control : controls_) ShowWindow(control->Handle(), SW_SHOWNA);
}

const NativeControl* MainWindow::FindControl(ControlId id) const { return by_id_[id]; }

const NativeControl* MainWindow::ControlOf(HWND window) const {
  for (const auto& control : controls_) {
    if (control->Handle() == window) return control.get();
  }
  return nullptr;
}

void MainWindow::SetWindowTitle(std::string_view text) {
  title_.assign(text);
  if (window_ == nullptr) return;
  SetWindowTextA(window_, std::string(ShownTitle(title_)).c_str());
  const auto current = static_cast<DWORD>(GetWindowLongPtrA(window_, GWL_STYLE));
  const DWORD wanted = StyleFor(title_);
  if ((current & kManagedStyle) != wanted) {
    SetWindowLongPtrA(window_, GWL_STYLE, static_cast<LONG_PTR>((current & ~kManagedStyle) | wanted));
    SetWindowPos(window_, nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  }
}

void MainWindow::SetButtonCaption(ControlId button, std::string_view text) {
  const NativeControl* control = FindControl(button);
  if (control != nullptr && control->Layout().type == ControlType::Button) {
    static_cast<const Button*>(control)->SetCaption(text);
  }
}

void MainWindow::SetLabelText(ControlId label, std::string_view text) {
  const NativeControl* control = FindControl(label);
  if (control != nullptr && control->Layout().type == ControlType::Label) {
    static_cast<const Label*>(control)->SetText(text);
  }
}

void MainWindow::SetBrowserUrl(std::string_view address) {
  input_.policy().PageReplaced();
  if (browser_ != nullptr) browser_->SetUrl(address);
}

FocusState MainWindow::CurrentFocus() const {
  HWND focus = GetFocus();
  if (focus == nullptr || focus == window_) return {FocusPlace::MainWindow, std::nullopt};
  for (const auto& control : controls_) {
    HWND own = control->Handle();
    if (focus == own || GetParent(focus) == own) return {FocusPlace::OnControl, control->Layout().id};
  }
  for (const auto& control : controls_) {
    if (IsChild(control->Handle(), focus)) return {FocusPlace::DeeperInside, control->Layout().id};
  }
  return {FocusPlace::MainWindow, std::nullopt};
}

std::vector<ControlState> MainWindow::LabelAndButtonStates() const {
  std::vector<ControlState> states;
  for (const ControlLayout& layout : MainWindowLayout()) {
    if (layout.type == ControlType::BrowserBox) continue;
    const NativeControl* control = FindControl(layout.id);
    if (control == nullptr) continue;
    HWND handle = control->Handle();
    states.push_back({layout.id, WindowText(handle), IsWindowVisible(handle) != FALSE,
                      IsWindowEnabled(handle) != FALSE});
  }
  return states;
}

bool MainWindow::IsForThisWindow(const MSG& message) const {
  return window_ != nullptr && message.hwnd != nullptr && (message.hwnd == window_ || IsChild(window_, message.hwnd));
}

bool MainWindow::PreTranslateMessage(const MSG& message) {
  try {
    if (input_.HoldBackOrCloseOn(message)) return true;
    if (message.message != WM_KEYDOWN && message.message != WM_SYSKEYDOWN) return false;
    if (!IsForThisWindow(message)) return false;
    return ApplyKeyboardRulesTo(message);
  } catch (...) {
    return false;  // the key goes on as if no rule had been asked
  }
}

bool MainWindow::ApplyKeyboardRulesTo(const MSG& message) {
  const std::vector<ControlState> states = LabelAndButtonStates();
  return HandleWindowKey(ToKeyPress(message), CurrentFocus(), states, *this);
}

void MainWindow::FocusControl(ControlId control) {
  if (const NativeControl* target = FindControl(control)) SetFocus(target->Handle());
}

void MainWindow::ClickButton(ControlId button) {
  const NativeControl* target = FindControl(button);
  if (target != nullptr && target->Layout().type == ControlType::Button) {
    static_cast<const Button*>(target)->ReportClicked();
  }
}

void MainWindow::RequestClose() {
  if (window_ != nullptr) SendMessageA(window_, WM_SYSCOMMAND, SC_CLOSE, 0);
}

bool MainWindow::IsCloseRequest(const MSG& message) const {
  if (IsAltF4(message)) return true;
  return message.message == WM_KEYDOWN && IsCloseKey(ToKeyPress(message));
}

bool MainWindow::ReachesPage(const MSG& message) const {
  if (!IsKeyboardMessage(message.message) || CurrentFocus().control != ControlId::Browser) return false;
  if (message.message != WM_KEYDOWN && message.message != WM_SYSKEYDOWN) return true;
  if (IsAltF4(message)) return false;
  const std::vector<ControlState> states = LabelAndButtonStates();
  return ApplyKeyboardRules(ToKeyPress(message), CurrentFocus(), states).action == KeyDecision::Action::PassOn;
}

bool MainWindow::PumpWhileReading(const std::function<bool()>& ended, HANDLE wake_up) {
  const InputHolderWin32::ReadScope read(input_.policy());
  bool quit = false;
  WPARAM quit_code = 0;
  while (window_ != nullptr && !quit && !ended()) {
    MSG message;
    while (window_ != nullptr && PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) {
        quit = true;
        quit_code = message.wParam;
        break;
      }
      if (PreTranslateMessage(message)) continue;
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
    if (window_ == nullptr || quit || ended()) break;
    // Wakes for the reading thread's signal or for anything new in the queue.
    MsgWaitForMultipleObjectsEx(1, &wake_up, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  }
  if (quit) PostQuitMessage(static_cast<int>(quit_code));  // the event loop's, not ours
  return window_ != nullptr;
}

bool MainWindow::PumpWhileReading(const std::function<bool()>& ended) {
  return PumpWhileReading(ended, wake_up_->get());
}

std::function<void()> MainWindow::WakeUpCall() {
  return [event = wake_up_] {
    if (*event != nullptr) SetEvent(event->get());
  };
}

int MainWindow::RunUntilClosed() { return window_ != nullptr ? RunMessageLoop(*this) : 0; }

int MainWindow::ShowStartupFailure() { return ShowStartupFailureBox(); }

void MainWindow::ReleaseHeldInput() {
  input_.Release();
}

void MainWindow::RememberFocus() {
  HWND focus = GetFocus();
  remembered_focus_ = nullptr;
  remembered_control_ = nullptr;
  if (focus == nullptr || !IsChild(window_, focus)) return;
  remembered_focus_ = focus;
  for (const auto& control : controls_) {
    if (focus == control->Handle() || IsChild(control->Handle(), focus)) remembered_control_ = control->Handle();
  }
}

void MainWindow::RestoreFocus() {
  if (remembered_focus_ != nullptr && IsWindow(remembered_focus_) && IsChild(window_, remembered_focus_)) {
    SetFocus(remembered_focus_);
    return;
  }
  // The window inside the control is gone (a page replaced it, say): the control itself.
  if (remembered_control_ != nullptr && ControlOf(remembered_control_) != nullptr) {
    SetFocus(remembered_control_);
    return;
  }
  if (const NativeControl* first = FindControl(TabOrder().front()->id)) SetFocus(first->Handle());
}

void MainWindow::Paint() {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window_, &paint);
  if (dc == nullptr) return;
  FillRect(dc, &paint.rcPaint, GetSysColorBrush(COLOR_BTNFACE));
  EndPaint(window_, &paint);
}

LRESULT MainWindow::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_ERASEBKGND:
      return 1;  // painting fills the client area itself
    case WM_PAINT:
      Paint();
      return 0;
    case WM_COMMAND:
      if (HIWORD(wparam) == BN_CLICKED && lparam != 0) {
        const NativeControl* control = ControlOf(reinterpret_cast<HWND>(lparam));
        if (control != nullptr && control->Layout().type == ControlType::Button) {
          static_cast<const Button*>(control)->ReportClicked();
          return 0;
        }
      }
      break;
    case InputHolderWin32::kReplayMessage:
      input_.Replay();
      return 0;
    case WM_ACTIVATE:
      if (LOWORD(wparam) == WA_INACTIVE) {
        RememberFocus();
      } else {
        RestoreFocus();
      }
      return 0;
    case WM_DESTROY:
      // A window torn down because building failed must not end the loop of the error box
      // that reports it.
      if (hooks_.quit_when_destroyed && built_) PostQuitMessage(0);
      return 0;
    default:
      break;
  }
  return DefWindowProcA(window_, message, wparam, lparam);
}

LRESULT CALLBACK MainWindow::Procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTA*>(lparam);
    auto* self = static_cast<MainWindow*>(create->lpCreateParams);
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    self->window_ = window;
  }
  auto* self = reinterpret_cast<MainWindow*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  if (message == WM_NCDESTROY) {
    // No message may reach this object once the window is gone.
    SetWindowLongPtrA(window, GWLP_USERDATA, 0);
    if (self != nullptr) {
      self->window_ = nullptr;
      self->input_.policy().WindowGone();
    }
    return DefWindowProcA(window, message, wparam, lparam);
  }
  if (self == nullptr) return DefWindowProcA(window, message, wparam, lparam);
  try {
    return self->HandleMessage(message, wparam, lparam);
  } catch (...) {
    // A handler's failure must not cross into Windows; the message counts as handled.
    return 0;
  }
}

void HandlePendingMessagesOnce() {
  MSG message;
  for (int handled = 0; handled < kMostPendingEventsAtOnce && PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE); ++handled) {
    if (message.message == WM_QUIT) {
      // Not ours to take: leave it for the event loop.
      PostQuitMessage(static_cast<int>(message.wParam));
      return;
    }
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

int ShowStartupFailureBox() {
  // "启动窗口载入失败。" and "Tavrel影视软件" in GBK, the code page of every text of the program.
  static constexpr char kText[] = "\xc6\xf4\xb6\xaf\xb4\xb0\xbf\xda\xd4\xd8\xc8\xeb\xca\xa7\xb0\xdc\xa1\xa3";
  static constexpr char kCaption[] = "Tavrel\xd3\xb0\xca\xd3\xc8\xed\xbc\xfe";
  MessageBoxA(nullptr, kText, kCaption, MB_OK | MB_ICONERROR);
  return -1;
}

int RunMessageLoop(MainWindow& window) {
  MSG message;
  for (;;) {
    const BOOL got = GetMessageA(&message, nullptr, 0, 0);
    if (got == 0) return static_cast<int>(message.wParam);
    if (got == -1) return 0;
    if (window.PreTranslateMessage(message)) continue;
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

}  // namespace tavrel::win32
