#pragma once

// The user's input to the main window while a site read runs: held back and replayed after
// the read, oldest first, so clicks and keys act on the window as it is once the read's action
// is done. The decisions live here once; a front end classifies its native events into
// HeldInputKind, copies the ones this holds and replays what it hands back.

#include <cstddef>
#include <deque>
#include <utility>

namespace tavrel {

enum class HeldInputKind {
  CloseRequest,  // the close box, Alt+F4, a plain Esc outside fullscreen
  WindowMenu,    // the caption bar's menu, which stays in use during a read
  Key,           // a key press or release for the main window or the page in it
  Other,         // pointer, scroll and touch input
};

enum class HeldInputVerdict {
  Pass,      // the event goes on as usual
  Held,      // a copy waits in the queue; the front end drops the original
  CloseNow,  // the front end closes the window at once and drops the event
};

// `Event` is the front end's owned copy of one native event (move-only is fine).
template <typename Event>
class HeldInput {
 public:
  // One read's turn of holding; reads nest when replayed input starts another read.
  class ReadScope {
   public:
    explicit ReadScope(HeldInput& held) : held_(held) { ++held_.reads_; }
    ~ReadScope() { --held_.reads_; }
    ReadScope(const ReadScope&) = delete;
    ReadScope& operator=(const ReadScope&) = delete;

   private:
    HeldInput& held_;
  };

  bool Reading() const { return reads_ > 0; }
  std::size_t size() const { return held_.size(); }

  // The program sent the embedded browser to another page. Keys held until now were typed for
  // the page that is going: none of them may reach the one that comes instead.
  void PageReplaced() { ++page_; }

  // The window has gone: what is held is freed, and nothing is held or replayed again.
  void WindowGone() {
    gone_ = true;
    held_.clear();
  }

  // Decides about one input event for the main window, holding a copy (made by `copy()`) when
  // it says Held. While a read runs a close request acts at once and the window menu stays in
  // use; while held input is still waiting, everything new queues behind it, so the order in
  // which the user acted is kept.
  template <typename Copy>
  HeldInputVerdict Offer(HeldInputKind kind, Copy&& copy) {
    if (gone_ || (reads_ == 0 && held_.empty())) return HeldInputVerdict::Pass;
    if (reads_ > 0) {
      if (kind == HeldInputKind::CloseRequest) return HeldInputVerdict::CloseNow;
      if (kind == HeldInputKind::WindowMenu) return HeldInputVerdict::Pass;
    }
    held_.push_back(Entry{std::forward<Copy>(copy)(), kind, page_});
    return HeldInputVerdict::Held;
  }

  // Offer() as a front end's event filter needs it: true when the event is taken from its usual
  // way (held, or a close request that `close()` acts on at once), false when it goes on.
  template <typename Copy, typename Close>
  bool HoldBackOrClose(HeldInputKind kind, Copy&& copy, Close&& close) {
    switch (Offer(kind, std::forward<Copy>(copy))) {
      case HeldInputVerdict::Pass:
        return false;
      case HeldInputVerdict::Held:
        return true;
      case HeldInputVerdict::CloseNow:
        close();
        return true;
    }
    return false;
  }

  // Replays the held input, oldest first, through `replay(Event&)`, until the queue is empty, a
  // replayed event has started another read (what it holds waits behind the rest) or the
  // window has gone. A key held for a page that has since been replaced, and that would now
  // go to the page (`reaches_page(const Event&)`, asked at its turn: the keys before it may
  // have moved the focus), is dropped. A call from inside a replay returns at once: the outer
  // one goes on in order.
  template <typename ReachesPage, typename Replay>
  void ReplayHeld(ReachesPage&& reaches_page, Replay&& replay) {
    if (replaying_) return;
    replaying_ = true;
    const ReplayingTurn turn{replaying_};
    while (!held_.empty() && reads_ == 0 && !gone_) {
      Entry entry = std::move(held_.front());
      held_.pop_front();
      if (entry.kind == HeldInputKind::Key && entry.page != page_ && reaches_page(std::as_const(entry.event))) {
        continue;
      }
      replay(entry.event);
    }
  }

 private:
  struct Entry {
    Event event;
    HeldInputKind kind;
    unsigned page;  // the page shown when it was held
  };
  // Ends the turn however the replay leaves (a replayed event's handler may throw).
  struct ReplayingTurn {
    bool& replaying;
    ~ReplayingTurn() { replaying = false; }
  };

  std::deque<Entry> held_;
  int reads_ = 0;
  unsigned page_ = 0;
  bool replaying_ = false;
  bool gone_ = false;
};

}  // namespace tavrel
