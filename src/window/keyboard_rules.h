#pragma once

// The main window's own keys, decided before any control sees them. A pure function: each
// front end turns its native key event and focus into KeyPress and FocusState, asks, and
// carries out the decision.

#include <optional>
#include <span>
#include <string>

#include "window/layout.h"

namespace tavrel {

enum class KeyName {
  Tab,  // Shift+Tab included (shift set)
  Escape,
  Enter,
  F1,
  Character,  // a letter or a digit (keypad digits included), in `character`
  Other,
};

struct KeyPress {
  KeyName key = KeyName::Other;
  char character = 0;  // for Character: 'a'..'z', 'A'..'Z' or '0'..'9'
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
};

enum class FocusPlace {
  // A control of the layout has the focus, or its own child window has it: the browser right
  // after Tab has taken the focus into it (its host hands the focus on to the engine's view).
  OnControl,
  // Inside a control's content: inside the page the browser shows, once the user has clicked
  // into it (and wherever the page moves its own focus after that).
  DeeperInside,
  MainWindow,  // the main window itself, or nothing
};

struct FocusState {
  FocusPlace place = FocusPlace::MainWindow;
  std::optional<ControlId> control;  // for OnControl and DeeperInside
};

// What the rules know of one control at the moment of the key press.
struct ControlState {
  ControlId control;
  std::string text;  // the current narrow text: caption or label text
  bool visible = true;
  bool enabled = true;
};

struct KeyDecision {
  enum class Action {
    PassOn,     // deliver the key to the focused control unchanged
    Swallow,    // consumed, nothing happens (Tab inside the page)
    MoveFocus,  // consumed; give the focus to `target`
    Close,      // consumed; ask the main window to close, as its close box does
    Click,      // consumed; `target` (a button) reports Clicked
  };
  Action action = Action::PassOn;
  std::optional<ControlId> target;

  friend bool operator==(const KeyDecision&, const KeyDecision&) = default;
};

// Whether the rules read this key as a close request wherever the focus is (a plain Esc). A
// front end asks it where it must know before the rules run: while a read holds input back, or
// while a page shows something fullscreen, when Esc leaves that instead.
bool IsCloseKey(const KeyPress& key);

// `controls` are the labels and buttons in stacking order (topmost first) with their texts.
KeyDecision ApplyKeyboardRules(const KeyPress& key, const FocusState& focus, std::span<const ControlState> controls);

// What a decision is carried out on: the main window of a front end.
class KeyDecisionTarget {
 public:
  virtual void FocusControl(ControlId control) = 0;
  // The button reports Clicked, exactly as a click with the mouse would.
  virtual void ClickButton(ControlId button) = 0;
  // Asks the main window to close, exactly as its close box does.
  virtual void RequestClose() = 0;

 protected:
  ~KeyDecisionTarget() = default;
};

// Carries out the decision on `window`; true when the key was consumed (the front end then
// drops it), false when it goes on to the focused control.
bool CarryOutKeyDecision(const KeyDecision& decision, KeyDecisionTarget& window);

// Both together: the one call a front end makes for every key press meant for the window.
bool HandleWindowKey(const KeyPress& key, const FocusState& focus, std::span<const ControlState> controls,
                     KeyDecisionTarget& window);

}  // namespace tavrel
