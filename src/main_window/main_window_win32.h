#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "actions/site_session.h"
#include "base/owned.h"
#include "controls/browser_box_settings.h"
#include "main_window/activation_focus_win32.h"
#include "main_window/input_holder_win32.h"
#include "main_window/main_frame_win32.h"
#include "main_window/window_controls_win32.h"
#include "window/held_input.h"
#include "window/keyboard_rules.h"
#include "window/window_operations.h"

namespace tavrel::win32 {

class NativeControl;
class BrowserBox;

// A kernel event object.
using EventHandle = Owned<void, CloseHandle>;

// What the main window calls out to.
struct MainWindowHooks {
  // A button reported Clicked.
  std::function<void(ControlId button)> clicked;
  // Whether destroying the window ends the UI thread's message loop. Tests that build many
  // windows in one process turn it off.
  bool quit_when_destroyed = true;
};

// The main window: the layout's thirteen controls in a fixed-size dialog-framed window. It is
// the site session's front end on Windows.
class MainWindow final : public SessionFrontEnd,
                         public WindowOperations,
                         public KeyDecisionTarget,
                         private InputHolderWin32::Window {
 public:
  MainWindow(BrowserBoxSettings browser, MainWindowHooks hooks);
  ~MainWindow() override;
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // The window builder up to the Created event: everything created hidden, controls shown
  // inside the hidden window. False when the window or a control could not be made, with the
  // reason in `error` when given; nothing is left then.
  bool Build(std::string* error) override;
  // The builder's last step: shows and activates the window, the focus on 按钮1.
  void Show() override;

  HWND Handle() const override { return window_; }
  bool Exists() const { return window_ != nullptr; }

  // The message loop's look at each message before it is dispatched: input during a read is
  // held back (a close request closes the window at once), a key press for the window goes
  // through the keyboard rules, which may move the focus, click or close. True when the
  // message was consumed.
  bool HoldBackOrApplyKeyboardRules(const MSG& message);

  // Runs the message loop until `ended()` holds, waiting on `wake_up` and the queue. Input to
  // this window meanwhile is held back, except a close request (Esc, Alt+F4; the caption bar,
  // its close box and window menu, which stay in use), which acts at once. False when the
  // window was destroyed meanwhile.
  bool PumpWhileReading(const std::function<bool()>& ended, HANDLE wake_up);
  // The held input goes to its targets, in order, from the message loop.
  void ReleaseHeldInput() override;

  // SessionFrontEnd: the reads wake the pump through the window's own event.
  WindowOperations& Window() override { return *this; }
  bool PumpWhileReading(const std::function<bool()>& ended) override;
  std::function<void()> WakeUpCall() override;
  int RunUntilClosed() override;
  // The error box ("启动窗口载入失败。"); -1.
  int ShowStartupFailure() override;

  // KeyDecisionTarget
  void FocusControl(ControlId control) override;
  void ClickButton(ControlId button) override;
  void RequestClose() override;

  // WindowOperations
  void SetWindowTitle(std::string_view text) override;
  void SetButtonCaption(ControlId button, std::string_view text) override;
  void SetLabelText(ControlId label, std::string_view text) override;
  void SetBrowserUrl(std::string_view address) override;

  // For tests.
  const NativeControl* FindControl(ControlId control) const { return controls_.Find(control); }
  const BrowserBox* Browser() const { return controls_.browser(); }
  std::size_t held_input_count() const { return input_.size(); }

 private:
  void DestroyEverything();
  // InputHolderWin32::Window: what the holder of input during a read asks.
  bool ApplyKeyboardRulesTo(const MSG& message) override;
  bool IsForThisWindow(const MSG& message) const override;
  bool IsCloseRequest(const MSG& message) const override;
  bool ReachesPage(const MSG& message) const override;
  FocusState CurrentFocus() const { return controls_.FocusOf(GetFocus(), window_); }
  LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam);
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

  // Shared with the reading threads: one still reading when the window has gone signals an
  // event that still exists.
  std::shared_ptr<EventHandle> wake_up_;
  BrowserBoxSettings browser_settings_;
  MainWindowHooks hooks_;
  std::string title_;
  HWND window_ = nullptr;
  FrameIcons icons_;
  WindowControls controls_;
  bool built_ = false;  // shown at the end of the builder
  ActivationFocusWin32 activation_focus_;

  InputHolderWin32 input_{*this};
};

}  // namespace tavrel::win32
