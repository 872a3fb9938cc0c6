#pragma once

// The main window's input while a site read runs, held back and replayed through the core's
// policy (window/held_input.h). The message loop offers every message here first; the holder
// sorts the window's input into the policy's kinds, keeps a copy of what the policy holds (with
// the keyboard state of its moment, so that Shift+Tab replayed later is still Shift+Tab), and
// replays the copies once the window releases them, as the message loop would have handled them.

#include <windows.h>

#include <array>
#include <cstddef>

#include "window/held_input.h"

namespace tavrel::win32 {

class InputHolderWin32 {
 public:
  // What the holder asks of the window it serves.
  class Window {
   public:
    virtual HWND Handle() const = 0;
    virtual bool IsForThisWindow(const MSG& message) const = 0;
    virtual bool IsCloseRequest(const MSG& message) const = 0;
    // Whether a key message replayed now would go to the page rather than to the window's rules.
    virtual bool ReachesPage(const MSG& message) const = 0;
    // The window's keyboard rules on a key press; true when they consumed it.
    virtual bool ApplyKeyboardRulesTo(const MSG& message) = 0;
    virtual void RequestClose() = 0;

   protected:
    ~Window() = default;
  };

  struct HeldMessage {
    MSG message;
    std::array<BYTE, 256> keys;
  };
  using ReadScope = HeldInput<HeldMessage>::ReadScope;
  // Posted to the main window: replay the held input.
  static constexpr UINT kReplayMessage = WM_APP + 1;

  explicit InputHolderWin32(Window& window) : window_(window) {}
  InputHolderWin32(const InputHolderWin32&) = delete;
  InputHolderWin32& operator=(const InputHolderWin32&) = delete;

  // True when `message` is held back or has closed the window; false when it goes on.
  bool HoldBackOrCloseOn(const MSG& message);
  // The policy itself: a ReadScope on it holds the window's input for one read, and the
  // window tells it when the page is replaced or the window has gone.
  HeldInput<HeldMessage>& policy() { return held_; }
  // Posts kReplayMessage to the window, once.
  void ScheduleReplay();
  // On kReplayMessage.
  void Replay();
  std::size_t size() const { return held_.size(); }

 private:
  HeldInputKind KindOf(const MSG& message) const;

  Window& window_;
  HeldInput<HeldMessage> held_;
  bool replay_posted_ = false;
};

}  // namespace tavrel::win32
