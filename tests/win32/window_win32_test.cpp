// The main window in-process on a real (Wine) window system: rectangles, styles, stacking,
// texts, painting, clicks, the keyboard rules through SendInput, and focus across activation.

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "controls/browser_box_win32.h"
#include "controls/native_control_win32.h"
#include "main_window/main_window_win32.h"
#include "window/layout.h"

namespace tavrel::win32 {
namespace {

using namespace std::chrono_literals;

std::string Text(HWND window) {
  char buffer[1024] = {};
  GetWindowTextA(window, buffer, sizeof(buffer));
  return buffer;
}

std::string ClassOf(HWND window) {
  char buffer[256] = {};
  GetClassNameA(window, buffer, sizeof(buffer));
  return buffer;
}

class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MainWindowHooks hooks;
    hooks.quit_when_destroyed = false;
    hooks.clicked = [this](ControlId button) {
      clicks_.emplace_back(NameOf(button));
      if (on_click_) on_click_(button);
    };
    BrowserBoxSettings browser;  // no address: these tests use no network
    window_ = std::make_unique<MainWindow>(browser, std::move(hooks));
    std::string error;
    ASSERT_TRUE(window_->Build(&error)) << error;
    // Where the Created event stands: every control made and shown inside the hidden window.
    visible_when_created_ = IsWindowVisible(window_->Handle()) != FALSE;
    for (const ControlLayout& layout : MainWindowLayout()) {
      const NativeControl* control = window_->FindControl(layout.id);
      if (control == nullptr || (GetWindowLongPtrA(control->Handle(), GWL_STYLE) & WS_VISIBLE) == 0) {
        all_controls_shown_when_created_ = false;
      }
    }
    window_->SetWindowTitle("site title");
    window_->Show();
    SetForegroundWindow(window_->Handle());
    ASSERT_TRUE(PumpUntil([this] { return GetForegroundWindow() == window_->Handle(); }));
  }

  void TearDown() override {
    window_.reset();
    PumpUntil([] { return false; }, 50ms);
  }

  HWND Control(ControlId id) const {
    const NativeControl* control = window_->FindControl(id);
    return control != nullptr ? control->Handle() : nullptr;
  }

  // The event loop, until the condition holds or the deadline passes.
  bool PumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds deadline = 5000ms) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!condition()) {
      if (std::chrono::steady_clock::now() > end) return false;
      MSG message;
      while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (window_ && window_->HoldBackOrApplyKeyboardRules(message)) continue;
        TranslateMessage(&message);
        DispatchMessageA(&message);
      }
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    return true;
  }

  void Keys(std::initializer_list<WORD> held, WORD key) {
    std::vector<INPUT> inputs;
    auto add = [&inputs](WORD vk, bool up) {
      INPUT input{};
      input.type = INPUT_KEYBOARD;
      input.ki.wVk = vk;
      input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
      inputs.push_back(input);
    };
    for (WORD vk : held) add(vk, false);
    add(key, false);
    add(key, true);
    for (auto it = std::rbegin(held); it != std::rend(held); ++it) add(*it, true);
    SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
  }

  void ClickAt(HWND control, bool twice = false) {
    RECT rect;
    GetWindowRect(control, &rect);
    const int x = (rect.left + rect.right) / 2, y = (rect.top + rect.bottom) / 2;
    SetCursorPos(x, y);
    std::vector<INPUT> inputs;
    for (int i = 0; i < (twice ? 2 : 1); ++i) {
      for (DWORD flag : {MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP}) {
        INPUT input{};
        input.type = INPUT_MOUSE;
        input.mi.dwFlags = flag;
        inputs.push_back(input);
      }
    }
    SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
  }

  std::string FocusedControl() const {
    HWND focus = GetFocus();
    for (const ControlLayout& layout : MainWindowLayout()) {
      HWND own = Control(layout.id);
      if (focus == own || (focus != nullptr && GetParent(focus) == own)) return layout.name;
    }
    return focus == nullptr ? "(none)" : "(other)";
  }

  std::unique_ptr<MainWindow> window_;
  std::function<void(ControlId)> on_click_;
  bool visible_when_created_ = true;
  bool all_controls_shown_when_created_ = true;
  std::vector<std::string> clicks_;
};

TEST_F(MainWindowTest, IsBuiltHiddenPopulatedOnceThenShownCentredAtItsFixedSize) {
  EXPECT_FALSE(visible_when_created_);
  EXPECT_TRUE(all_controls_shown_when_created_);
  HWND main = window_->Handle();
  EXPECT_TRUE(IsWindowVisible(main));
  EXPECT_EQ(Text(main), "site title");

  RECT outer;
  GetWindowRect(main, &outer);
  const ScreenPoint centre = CentredWindowPosition(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
  EXPECT_EQ(outer.left, centre.x);
  EXPECT_EQ(outer.top, centre.y);
  EXPECT_EQ(outer.right - outer.left, 715);
  EXPECT_EQ(outer.bottom - outer.top, 540);

  const auto style = static_cast<DWORD>(GetWindowLongPtrA(main, GWL_STYLE));
  EXPECT_EQ(style & ~(WS_VISIBLE | WS_CLIPSIBLINGS), WS_CAPTION | WS_SYSMENU | WS_DLGFRAME | WS_CLIPCHILDREN);
  EXPECT_EQ(GetWindow(main, GW_OWNER), nullptr);
  EXPECT_EQ(GetParent(main), nullptr);
  EXPECT_NE(SendMessageA(main, WM_GETICON, ICON_BIG, 0), 0);
  EXPECT_NE(SendMessageA(main, WM_GETICON, ICON_SMALL, 0), 0);
  EXPECT_EQ(FocusedControl(), "按钮1") << "the first tab stop has the focus once the window shows";
}

TEST_F(MainWindowTest, EveryControlHasItsRectangleStyleClassAndText) {
  HWND main = window_->Handle();
  for (const ControlLayout& layout : MainWindowLayout()) {
    SCOPED_TRACE(layout.name);
    HWND control = Control(layout.id);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(GetParent(control), main);
    RECT rect;
    GetWindowRect(control, &rect);
    MapWindowPoints(nullptr, main, reinterpret_cast<POINT*>(&rect), 2);
    EXPECT_EQ(rect.left, layout.left);
    EXPECT_EQ(rect.top, layout.top);
    EXPECT_EQ(rect.right - rect.left, layout.width);
    EXPECT_EQ(rect.bottom - rect.top, layout.height);
    EXPECT_EQ(GetWindowLongPtrA(control, GWL_EXSTYLE), 0);
    const auto style = static_cast<DWORD>(GetWindowLongPtrA(control, GWL_STYLE));
    switch (layout.type) {
      case ControlType::Button:
        EXPECT_EQ(ClassOf(control), "Button");
        EXPECT_EQ(style, WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON | BS_CENTER | BS_VCENTER | BS_MULTILINE | WS_CHILD |
                             WS_CLIPSIBLINGS);
        EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageA(control, WM_GETFONT, 0, 0)), GetStockObject(DEFAULT_GUI_FONT));
        EXPECT_EQ(Text(control), layout.builtin_text);
        break;
      case ControlType::Label:
        EXPECT_EQ(style, WS_VISIBLE | WS_CHILD | WS_CLIPSIBLINGS);
        EXPECT_EQ(Text(control), layout.builtin_text);
        break;
      case ControlType::BrowserBox:
        EXPECT_EQ(style, WS_VISIBLE | WS_TABSTOP | WS_CHILD | WS_CLIPSIBLINGS);
        EXPECT_NE(window_->Browser()->WebBrowser(), nullptr);
        EXPECT_NE(GetWindow(control, GW_CHILD), nullptr) << "the browser control fills the host";
        break;
    }
  }
}

TEST_F(MainWindowTest, ChildWindowsStackInTheLayoutsOrder) {
  std::vector<std::string> stacking;
  for (HWND child = GetWindow(window_->Handle(), GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
    for (const ControlLayout& layout : MainWindowLayout()) {
      if (Control(layout.id) == child) stacking.emplace_back(layout.name);
    }
  }
  std::vector<std::string> expected;
  for (const ControlLayout& layout : MainWindowLayout()) expected.emplace_back(layout.name);
  EXPECT_EQ(stacking, expected);
}

TEST_F(MainWindowTest, TextsChangeByteForByteAndTheTitleKeepsTheFrame) {
  HWND main = window_->Handle();
  RECT before, after;
  GetWindowRect(main, &before);
  const auto style = GetWindowLongPtrA(main, GWL_STYLE);
  window_->SetWindowTitle("");
  EXPECT_EQ(Text(main), "");
  EXPECT_EQ(GetWindowLongPtrA(main, GWL_STYLE), style) << "the caption bar and close box stay";
  GetWindowRect(main, &after);
  EXPECT_TRUE(EqualRect(&before, &after));
  window_->SetWindowTitle("\xd3\xb0\xca\xd3\r\n");
  EXPECT_EQ(Text(main), "\xd3\xb0\xca\xd3\r\n");

  window_->SetButtonCaption(ControlId::Button3, "a&b\r\nc");
  EXPECT_EQ(Text(Control(ControlId::Button3)), "a&b\r\nc");
  window_->SetButtonCaption(ControlId::Button2, "");
  EXPECT_EQ(Text(Control(ControlId::Button2)), "");
  window_->SetLabelText(ControlId::Label3, "\xef\xbb\xbfnotice");
  EXPECT_EQ(Text(Control(ControlId::Label3)), "\xef\xbb\xbfnotice");
}

TEST_F(MainWindowTest, LabelsPaintTheirTextOnTheButtonFaceColour) {
  window_->SetLabelText(ControlId::Label3, "");
  UpdateWindow(window_->Handle());
  auto pixels = [](HWND label) {
    RECT client;
    GetClientRect(label, &client);
    HDC dc = GetDC(label);
    std::vector<COLORREF> colours;
    for (int y = 0; y < client.bottom; y += 2) {
      for (int x = 0; x < client.right; x += 2) colours.push_back(GetPixel(dc, x, y));
    }
    ReleaseDC(label, dc);
    return colours;
  };
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  int other = 0;
  for (COLORREF colour : pixels(Control(ControlId::Label3))) other += colour != face;
  EXPECT_EQ(other, 0) << "an empty label is a plain area of the button-face colour";

  int dark = 0;
  for (COLORREF colour : pixels(Control(ControlId::Label4))) dark += GetRValue(colour) < 96 && GetGValue(colour) < 96;
  EXPECT_GT(dark, 0) << "版本号：2.0 is drawn in black";
}

TEST_F(MainWindowTest, MouseAndSpaceClickAButtonEnterDoesNot) {
  ClickAt(Control(ControlId::Button2));
  ASSERT_TRUE(PumpUntil([this] { return clicks_.size() == 1; }));
  EXPECT_EQ(clicks_[0], "按钮2");
  EXPECT_EQ(FocusedControl(), "按钮2") << "pressing a button gives it the focus";

  ClickAt(Control(ControlId::Button4), /*twice=*/true);
  ASSERT_TRUE(PumpUntil([this] { return clicks_.size() == 3; }));
  EXPECT_EQ(clicks_[1], "按钮4");
  EXPECT_EQ(clicks_[2], "按钮4");

  ClickAt(Control(ControlId::Label1));
  Keys({}, VK_RETURN);
  Keys({}, VK_SPACE);
  ASSERT_TRUE(PumpUntil([this] { return clicks_.size() == 4; }));
  EXPECT_EQ(clicks_[3], "按钮4") << "Enter clicked nothing, Space the focused button; the label took no focus";
}

TEST_F(MainWindowTest, TabAndShiftTabFollowTheTabOrder) {
  SetFocus(Control(ControlId::Button1));
  const std::vector<std::string> forward = {"按钮2",         "按钮3", "按钮4", "按钮5", "按钮6",
                                            "超文本浏览框1", "按钮7", "按钮8", "按钮1"};
  for (const std::string& next : forward) {
    Keys({}, VK_TAB);
    EXPECT_TRUE(PumpUntil([&] { return FocusedControl() == next; }))
        << "expected " << next << ", got " << FocusedControl();
  }
  const std::vector<std::string> backward = {"按钮8", "按钮7", "超文本浏览框1", "按钮6", "按钮5"};
  for (const std::string& previous : backward) {
    Keys({VK_SHIFT}, VK_TAB);
    EXPECT_TRUE(PumpUntil([&] { return FocusedControl() == previous; }))
        << "expected " << previous << ", got " << FocusedControl();
  }
  EXPECT_TRUE(clicks_.empty());
}

// A read on a thread of its own that ends after `duration`, as the site session's reads do.
class FakeRead {
 public:
  explicit FakeRead(std::chrono::milliseconds duration)
      : wake_up_(CreateEventA(nullptr, FALSE, FALSE, nullptr)), thread_([this, duration] {
          std::unique_lock<std::mutex> lock(mutex_);
          cancelled_.wait_for(lock, duration, [this] { return cancel_; });
          ended_ = true;
          SetEvent(wake_up_);
        }) {}
  ~FakeRead() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      cancel_ = true;
    }
    cancelled_.notify_all();
    thread_.join();
    CloseHandle(wake_up_);
  }
  FakeRead(const FakeRead&) = delete;
  FakeRead& operator=(const FakeRead&) = delete;
  std::function<bool()> Ended() {
    return [this] { return ended_.load(); };
  }
  HANDLE wake_up() const { return wake_up_; }

 private:
  std::atomic<bool> ended_{false};
  std::mutex mutex_;
  std::condition_variable cancelled_;
  bool cancel_ = false;
  HANDLE wake_up_;
  std::thread thread_;
};

TEST_F(MainWindowTest, InputDuringAReadIsHeldPaintingGoesOnAndTheInputFollowsInOrder) {
  SetFocus(Control(ControlId::Button1));
  FakeRead read(1500ms);
  ClickAt(Control(ControlId::Button4));
  ClickAt(Control(ControlId::Button2), /*twice=*/true);
  Keys({}, VK_TAB);
  InvalidateRect(window_->Handle(), nullptr, FALSE);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(window_->PumpWhileReading(read.Ended(), read.wake_up()));
  EXPECT_GE(std::chrono::steady_clock::now() - started, 1400ms);
  RECT update;
  EXPECT_FALSE(GetUpdateRect(window_->Handle(), &update, FALSE)) << "the window was painted during the read";
  EXPECT_TRUE(clicks_.empty()) << "nothing acted during the read";
  EXPECT_GT(window_->held_input_count(), 0U);
  EXPECT_EQ(FocusedControl(), "按钮1");
  window_->ReleaseHeldInput();
  ASSERT_TRUE(PumpUntil([this] { return clicks_.size() == 3; })) << clicks_.size();
  EXPECT_EQ(clicks_, (std::vector<std::string>{"按钮4", "按钮2", "按钮2"}));
  EXPECT_TRUE(PumpUntil([this] { return FocusedControl() == "按钮3"; }))
      << "the Tab came last, from 按钮2: " << FocusedControl();
  EXPECT_EQ(window_->held_input_count(), 0U);
}

// The window that has the focus, listened to: which key presses reach it.
class KeyListener {
 public:
  explicit KeyListener(HWND window) : window_(window) {
    listening_ = this;
    original_ = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&KeyListener::Procedure)));
  }
  ~KeyListener() {
    SetWindowLongPtrA(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original_));
    listening_ = nullptr;
  }
  KeyListener(const KeyListener&) = delete;
  KeyListener& operator=(const KeyListener&) = delete;
  const std::vector<WPARAM>& pressed() const { return pressed_; }

 private:
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    KeyListener* self = listening_;
    if (message == WM_KEYDOWN) self->pressed_.push_back(wparam);
    return CallWindowProcA(self->original_, window, message, wparam, lparam);
  }

  static inline KeyListener* listening_ = nullptr;
  HWND window_;
  WNDPROC original_ = nullptr;
  std::vector<WPARAM> pressed_;
};

TEST_F(MainWindowTest, KeysTypedIntoThePageDuringAReadReachThatPageOrNobody) {
  struct Case {
    const char* name;
    bool page_replaced;  // by the action of the button whose read it was
    std::vector<WPARAM> reached;
  };
  const Case cases[] = {
      {"the page stays", false, {'S'}},
      {"the action shows another page", true, {}},
  };
  for (const Case& c : cases) {
    SetFocus(Control(ControlId::Browser));
    HWND page = GetFocus();
    ASSERT_NE(page, nullptr) << c.name;
    KeyListener listener(page);
    {
      FakeRead read(600ms);
      Keys({}, 'S');
      Keys({}, VK_TAB);
      EXPECT_TRUE(window_->PumpWhileReading(read.Ended(), read.wake_up())) << c.name;
    }
    EXPECT_TRUE(listener.pressed().empty()) << c.name << ": a key reached the page during the read";
    if (c.page_replaced) window_->SetBrowserUrl("about:blank");
    window_->ReleaseHeldInput();
    // The Tab is the window's: it keeps its turn after the page's key, whatever became of that.
    EXPECT_TRUE(PumpUntil([this] { return FocusedControl() == "按钮7"; })) << c.name << ": " << FocusedControl();
    EXPECT_EQ(listener.pressed(), c.reached) << c.name;
    EXPECT_EQ(window_->held_input_count(), 0U) << c.name;
  }
}

TEST_F(MainWindowTest, AClickDeliveredAfterAReadThatStartsAnotherReadHoldsTheRestBehindIt) {
  // The first held click starts a read of its own; the second waits for that one too.
  int reads = 0;
  on_click_ = [this, &reads](ControlId) {
    if (++reads > 1) return;
    FakeRead read(800ms);
    ClickAt(Control(ControlId::Button5));
    EXPECT_TRUE(window_->PumpWhileReading(read.Ended(), read.wake_up()));
    EXPECT_EQ(clicks_, std::vector<std::string>{"按钮3"});
    window_->ReleaseHeldInput();
  };
  {
    FakeRead read(800ms);
    ClickAt(Control(ControlId::Button3));
    ClickAt(Control(ControlId::Button6));
    EXPECT_TRUE(window_->PumpWhileReading(read.Ended(), read.wake_up()));
  }
  window_->ReleaseHeldInput();
  ASSERT_TRUE(PumpUntil([this] { return clicks_.size() == 3; }, 10000ms)) << clicks_.size();
  EXPECT_EQ(clicks_, (std::vector<std::string>{"按钮3", "按钮6", "按钮5"}));
}

// A point of the caption bar's close box, found as Windows finds it.
POINT CloseBoxOf(HWND window) {
  RECT outer;
  GetWindowRect(window, &outer);
  for (int y = outer.top; y < outer.top + 30; ++y) {
    for (int x = outer.right - 1; x > outer.right - 60; --x) {
      if (SendMessageA(window, WM_NCHITTEST, 0, MAKELPARAM(x, y)) == HTCLOSE) return {x, y};
    }
  }
  return {-1, -1};
}

TEST_F(MainWindowTest, ACloseRequestDuringAReadClosesAtOnce) {
  struct Case {
    const char* how;
    std::function<void()> request;
  };
  // clang-format off
  const Case cases[] = {
      {"Esc", [this] { Keys({}, VK_ESCAPE); }},
      {"Alt+F4", [this] { Keys({VK_MENU}, VK_F4); }},
      {"close box", [this] {
         const POINT box = CloseBoxOf(window_->Handle());
         ASSERT_GE(box.x, 0) << "no close box found";
         SetCursorPos(box.x, box.y);
         INPUT inputs[2] = {};
         inputs[0].type = inputs[1].type = INPUT_MOUSE;
         inputs[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
         inputs[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
         SendInput(2, inputs, sizeof(INPUT));
       }},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    if (!window_->Exists()) SetUp();
    ASSERT_TRUE(window_->Exists());
    SetFocus(Control(ControlId::Button2));
    FakeRead read(8000ms);  // far longer than the close may take
    ClickAt(Control(ControlId::Button3));
    c.request();
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(window_->PumpWhileReading(read.Ended(), read.wake_up()));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3000ms);
    EXPECT_FALSE(window_->Exists());
    EXPECT_TRUE(clicks_.empty()) << "the click held before the close was not carried out";
    clicks_.clear();
  }
}

TEST_F(MainWindowTest, AltWithAMarkedLetterClicksItsButton) {
  window_->SetButtonCaption(ControlId::Button4, "&Kino");
  window_->SetLabelText(ControlId::Label1, "&Quick");
  SetFocus(Control(ControlId::Button6));
  Keys({VK_MENU}, 'K');
  ASSERT_TRUE(PumpUntil([this] { return clicks_.size() == 1; }));
  EXPECT_EQ(clicks_[0], "按钮4");
  Keys({VK_MENU}, 'Q');
  EXPECT_TRUE(PumpUntil([&] { return FocusedControl() == "按钮1"; })) << "a label's mnemonic goes to 按钮1";
  EXPECT_EQ(clicks_.size(), 1u);
}

TEST_F(MainWindowTest, FocusReturnsToItsControlWhenTheWindowIsActivatedAgain) {
  SetFocus(Control(ControlId::Button5));
  HWND other = CreateWindowExA(0, "STATIC", "other", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, nullptr, nullptr,
                               GetModuleHandleA(nullptr), nullptr);
  ASSERT_NE(other, nullptr);
  SetForegroundWindow(other);
  ASSERT_TRUE(PumpUntil([&] { return GetForegroundWindow() == other; }));
  SetFocus(other);
  SetForegroundWindow(window_->Handle());
  ASSERT_TRUE(PumpUntil([this] { return GetForegroundWindow() == window_->Handle(); }));
  EXPECT_TRUE(PumpUntil([this] { return FocusedControl() == "按钮5"; })) << FocusedControl();
  DestroyWindow(other);
}

TEST_F(MainWindowTest, EscClosesTheWindowWhereverTheFocusIs) {
  SetFocus(Control(ControlId::Browser));
  Keys({}, VK_ESCAPE);
  EXPECT_TRUE(PumpUntil([this] { return !window_->Exists(); }));
}

TEST_F(MainWindowTest, TheBrowserTakesAnyTextAsItsAddress) {
  const char* addresses[] = {"", "http://127.0.0.1:9/eyy\r\n", "\xef\xbb\xbfnot an address", "<html>404</html>"};
  for (const char* address : addresses) {
    window_->SetBrowserUrl(address);
    EXPECT_EQ(window_->Browser()->Url(), address);
  }
  PumpUntil([] { return false; }, 200ms);
  EXPECT_TRUE(window_->Exists());
}

}  // namespace
}  // namespace tavrel::win32
