#pragma once

// The main window's own keys, decided before any control sees them. A pure function: each
// front end turns its native key event and focus into KeyPress and FocusState, asks, and
// carries out the decision.

#include <span>
#include <string>

#include "app/layout.h"

namespace tavrel {

enum class KeyName {
  Tab,        // Shift+Tab included (shift set)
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
  OnControl,      // a control of the layout has the focus (or its own host window has it)
  DeeperInside,   // inside a control's content, e.g. inside the page the browser shows
  MainWindow,     // the main window itself, or nothing
};

struct FocusState {
  FocusPlace place = FocusPlace::MainWindow;
  const ControlLayout* control = nullptr;  // for OnControl
};

// What the rules know of one control at the moment of the key press.
struct ControlState {
  const ControlLayout* control;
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
  const ControlLayout* target = nullptr;

  friend bool operator==(const KeyDecision&, const KeyDecision&) = default;
};

// `controls` are the labels and buttons in stacking order (topmost first) with their texts.
KeyDecision ApplyKeyboardRules(const KeyPress& key, const FocusState& focus,
                               std::span<const ControlState> controls);

}  // namespace tavrel
