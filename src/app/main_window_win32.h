#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/keyboard_rules.h"
#include "app/window_operations.h"
#include "controls/browser_box_settings.h"

namespace tavrel::win32 {

class NativeControl;
class Label;
class Button;
class BrowserBox;

// Owns an icon loaded from the program's resources.
class IconHandle {
 public:
  IconHandle() = default;
  explicit IconHandle(HICON icon) : icon_(icon) {}
  ~IconHandle() {
    if (icon_ != nullptr) DestroyIcon(icon_);
  }
  IconHandle(const IconHandle&) = delete;
  IconHandle& operator=(const IconHandle&) = delete;
  IconHandle& operator=(IconHandle&& other) noexcept {
    if (this != &other) {
      if (icon_ != nullptr) DestroyIcon(icon_);
      icon_ = other.icon_;
      other.icon_ = nullptr;
    }
    return *this;
  }
  HICON get() const { return icon_; }

 private:
  HICON icon_ = nullptr;
};

// What the main window calls out to.
struct MainWindowHooks {
  // The window's Created event: all controls exist, the window is still hidden.
  std::function<void(WindowOperations& window)> created;
  // A button reported Clicked ("按钮1" .. "按钮8").
  std::function<void(std::string_view button)> clicked;
  // Whether destroying the window ends the UI thread's message loop. Tests that build many
  // windows in one process turn it off.
  bool quit_when_destroyed = true;
};

// The main window: the layout's thirteen controls in a fixed-size dialog-framed window.
class MainWindow final : public WindowOperations {
 public:
  MainWindow(BrowserBoxSettings browser, MainWindowHooks hooks);
  ~MainWindow() override;
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // The window builder: creates everything hidden, reports Created, then shows the window.
  // False when the window or a control could not be made; nothing is left then.
  bool Build();

  HWND Handle() const { return window_; }
  bool Exists() const { return window_ != nullptr; }

  // The keyboard rules, for the message loop: true when the message was consumed.
  bool PreTranslateMessage(const MSG& message);

  // WindowOperations
  void SetWindowTitle(std::string_view text) override;
  void SetButtonCaption(std::string_view button, std::string_view text) override;
  void SetLabelText(std::string_view label, std::string_view text) override;
  void SetBrowserUrl(std::string_view address) override;

  // The window style that the window's settings give with this title.
  static DWORD StyleFor(std::string_view title);

  // For tests.
  const NativeControl* FindControl(std::string_view name) const;
  const BrowserBox* Browser() const { return browser_; }

 private:
  bool CreateMainWindow();
  bool CreateControls();
  void StackControls() const;
  void ShowControls() const;
  void DestroyEverything();
  bool ApplyKeyboardRulesTo(const MSG& message);
  FocusState CurrentFocus() const;
  std::vector<ControlState> LabelAndButtonStates() const;
  const NativeControl* ControlOf(HWND window) const;
  void RememberFocus();
  void RestoreFocus();
  void Paint();
  LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam);
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

  BrowserBoxSettings browser_settings_;
  MainWindowHooks hooks_;
  std::string title_;
  HWND window_ = nullptr;
  IconHandle large_icon_;
  IconHandle small_icon_;
  std::vector<std::unique_ptr<NativeControl>> controls_;  // creation order
  BrowserBox* browser_ = nullptr;                         // one of controls_
  bool built_ = false;                 // shown at the end of the builder
  HWND remembered_focus_ = nullptr;    // the window that had the focus at the last deactivation
  HWND remembered_control_ = nullptr;  // the control it lay in
};

// Handles the messages already waiting on this thread, once, as the window builder does.
void HandlePendingMessagesOnce();

// The event loop: keys go through the window's keyboard rules first. Returns the quit code.
int RunMessageLoop(MainWindow& window);

}  // namespace tavrel::win32
