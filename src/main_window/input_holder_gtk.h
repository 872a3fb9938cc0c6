#pragma once

// The main window's input while a site read runs, held back and replayed through the core's
// policy (window/held_input.h). Every event of the process passes this filter first; it sorts
// the window's input into the policy's kinds, keeps a copy of what the policy holds, and
// replays the copies from the main loop once the window releases them.

#include <gtk/gtk.h>

#include <cstddef>

#include "base/owned.h"
#include "gtk/source_gtk.h"
#include "window/held_input.h"

namespace tavrel {

// Keys, pointer, scroll and touch: what a user does, as opposed to what the window system tells.
bool IsUserInputEvent(const GdkEvent* event);

class InputHolderGtk {
 public:
  // What the holder asks of the window it serves.
  class Window {
   public:
    // Input (keys, pointer, touch) for this window while it is open.
    virtual bool IsOwnInput(const GdkEvent* event) const = 0;
    virtual bool IsCloseRequest(const GdkEvent* event) const = 0;
    virtual bool OpensWindowMenu(const GdkEvent* event) const = 0;
    // Whether a key event replayed now would go to the page rather than to the window's rules.
    virtual bool ReachesPage(const GdkEvent* event) const = 0;
    virtual void RequestClose() = 0;

   protected:
    ~Window() = default;
  };

  using EventCopy = Owned<GdkEvent, gdk_event_free>;
  using ReadScope = HeldInput<EventCopy>::ReadScope;

  explicit InputHolderGtk(Window& window) : window_(window) {}
  // Puts GTK's own dispatch back and drops a pending replay.
  ~InputHolderGtk();
  InputHolderGtk(const InputHolderGtk&) = delete;
  InputHolderGtk& operator=(const InputHolderGtk&) = delete;

  // From here on every event of the process passes the filter.
  void Install();
  // The policy itself: a ReadScope on it holds the window's input for one read, and the
  // window tells it when the page is replaced or the window has gone.
  HeldInput<EventCopy>& policy() { return held_; }
  // Queues the replay of the held input: it goes to its targets, in order, from the main loop.
  void ScheduleReplay();
  std::size_t size() const { return held_.size(); }

 private:
  // True when `event` is held back or has closed the window; false when it goes on as usual.
  bool HoldBackOrCloseOn(GdkEvent* event);
  HeldInputKind KindOf(const GdkEvent* event) const;
  static void FilterEvent(GdkEvent* event, gpointer self);
  static void OnReplay(InputHolderGtk* self);

  Window& window_;
  HeldInput<EventCopy> held_;
  SourceOwner replay_;
  bool installed_ = false;
};

}  // namespace tavrel
