#include "main_window/main_window_win32.h"

#include "controls/browser_box_win32.h"
#include "main_window/key_translation_win32.h"
#include "main_window/message_loop_win32.h"
#include "main_window/startup_failure_win32.h"
#include "window/close_keys.h"
#include "window/layout.h"

namespace tavrel::win32 {

MainWindow::MainWindow(BrowserBoxSettings browser, MainWindowHooks hooks)
    : wake_up_(std::make_shared<EventHandle>(CreateEventA(nullptr, FALSE, FALSE, nullptr))),
      browser_settings_(std::move(browser)),
      hooks_(std::move(hooks)),
      title_(kBuiltInWindowTitle) {}

MainWindow::~MainWindow() { DestroyEverything(); }

void MainWindow::DestroyEverything() {
  if (window_ != nullptr) DestroyWindow(window_);  // its children go with it
  window_ = nullptr;
  controls_.Clear();
}

bool MainWindow::Build(std::string* error) {
  if (*wake_up_ == nullptr) {
    if (error != nullptr) *error = "no event for the reading thread (error " + std::to_string(GetLastError()) + ")";
    return false;
  }
  HandlePendingMessagesOnce();
  std::string reason;
  const auto clicked = [this](ControlId button) {
    if (hooks_.clicked) hooks_.clicked(button);
  };
  window_ = CreateMainFrame(title_, &MainWindow::Procedure, this, reason);
  if (window_ != nullptr) icons_.SetOn(window_);
  if (window_ == nullptr || !controls_.Create(window_, browser_settings_, clicked, reason)) {
    DestroyEverything();
    if (error != nullptr) *error = reason;
    return false;
  }
  controls_.StackInLayoutOrder();
  controls_.ShowAll();
  HandlePendingMessagesOnce();
  return true;
}

void MainWindow::Show() {
  if (window_ == nullptr) return;
  // From here on the event loop runs, and the window's end is the loop's end.
  built_ = true;
  ShowWindow(window_, SW_SHOW);
}

void MainWindow::SetWindowTitle(std::string_view text) {
  title_.assign(text);
  if (window_ != nullptr) ShowFrameTitle(window_, title_);
}

void MainWindow::SetButtonCaption(ControlId button, std::string_view text) { controls_.SetButtonCaption(button, text); }

void MainWindow::SetLabelText(ControlId label, std::string_view text) { controls_.SetLabelText(label, text); }

void MainWindow::SetBrowserUrl(std::string_view address) {
  input_.policy().PageReplaced();
  if (BrowserBox* browser = controls_.browser()) browser->SetUrl(address);
}

bool MainWindow::IsForThisWindow(const MSG& message) const {
  return window_ != nullptr && message.hwnd != nullptr && (message.hwnd == window_ || IsChild(window_, message.hwnd));
}

bool MainWindow::HoldBackOrApplyKeyboardRules(const MSG& message) {
  try {
    if (input_.HoldBackOrCloseOn(message)) return true;
    if (!IsKeyPressMessage(message.message)) return false;
    if (!IsForThisWindow(message)) return false;
    return ApplyKeyboardRulesTo(message);
  } catch (...) {
    return false;  // the key goes on as if no rule had been asked
  }
}

bool MainWindow::ApplyKeyboardRulesTo(const MSG& message) {
  const std::vector<ControlState> states = controls_.LabelAndButtonStates();
  return HandleWindowKey(TranslateKeyMessage(message), CurrentFocus(), states, *this);
}

void MainWindow::FocusControl(ControlId control) {
  if (const NativeControl* target = controls_.Find(control)) SetFocus(target->Handle());
}

void MainWindow::ClickButton(ControlId button) { controls_.ReportClicked(button); }

void MainWindow::RequestClose() {
  if (window_ != nullptr) SendMessageA(window_, WM_SYSCOMMAND, SC_CLOSE, 0);
}

bool MainWindow::IsCloseRequest(const MSG& message) const {
  // A close key acts as it goes down.
  const KeyPress key = message.message == WM_KEYDOWN ? TranslateKeyMessage(message) : KeyPress{};
  return MeaningForClosing(key, IsAltF4(message), /*page_fullscreen=*/false) == CloseKeyMeaning::ClosesWindow;
}

bool MainWindow::ReachesPage(const MSG& message) const {
  if (!IsKeyboardMessage(message.message) || CurrentFocus().control != ControlId::Browser) return false;
  if (!IsKeyPressMessage(message.message)) return true;
  const KeyPress key = TranslateKeyMessage(message);
  if (MeaningForClosing(key, IsAltF4(message), /*page_fullscreen=*/false) != CloseKeyMeaning::None) return false;
  const std::vector<ControlState> states = controls_.LabelAndButtonStates();
  return ApplyKeyboardRules(key, CurrentFocus(), states).action == KeyDecision::Action::PassOn;
}

bool MainWindow::PumpWhileReading(const std::function<bool()>& ended, HANDLE wake_up) {
  const InputHolderWin32::ReadScope read(input_.policy());
  PumpMessagesUntil(
      ended, [this] { return window_ != nullptr; }, wake_up,
      [this](const MSG& message) { return HoldBackOrApplyKeyboardRules(message); });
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

int MainWindow::RunUntilClosed() {
  if (window_ == nullptr) return 0;
  return RunMessageLoop([this](const MSG& message) { return HoldBackOrApplyKeyboardRules(message); });
}

int MainWindow::ShowStartupFailure() { return ShowStartupFailureBox(); }

void MainWindow::ReleaseHeldInput() { input_.ScheduleReplay(); }

}  // namespace tavrel::win32
