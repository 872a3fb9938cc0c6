#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "window/activation_focus.h"
#include "window/close_keys.h"
#include "window/control_states.h"
#include "window/keyboard_rules.h"
#include "window/layout.h"

namespace tavrel {
namespace {

using enum ControlId;

// One step of a window's life: it loses activation with the focus on a control (or none), or
// it is activated and the focus must go to `expected`.
struct FocusStep {
  bool deactivate;
  std::optional<ControlId> focused;  // for a deactivation
  ControlId expected;                // for an activation
};
FocusStep LostWith(std::optional<ControlId> focused) { return {true, focused, Button1}; }
FocusStep ActivatedOnto(ControlId expected) { return {false, std::nullopt, expected}; }

struct FocusCase {
  const char* what;
  std::vector<FocusStep> steps;
};

TEST(ActivationFocus, GoesBackToTheControlThatHadItElseToTheFirstTabStop) {
  // clang-format off
  const FocusCase cases[] = {
      {"the first activation goes to 按钮1", {ActivatedOnto(Button1)}},
      {"back to the button that had it", {LostWith(Button4), ActivatedOnto(Button4)}},
      {"back to the browser that had it", {LostWith(Browser), ActivatedOnto(Browser)}},
      {"each activation asks again: the same control", {LostWith(Button7), ActivatedOnto(Button7), ActivatedOnto(Button7)}},
      {"the last deactivation counts", {LostWith(Button2), ActivatedOnto(Button2), LostWith(Button8), ActivatedOnto(Button8)}},
      {"no control had it: 按钮1, whatever was remembered before",
       {LostWith(Button6), ActivatedOnto(Button6), LostWith(std::nullopt), ActivatedOnto(Button1)}},
      {"a label never takes the focus: 按钮1", {LostWith(Label3), ActivatedOnto(Button1)}},
  };
  // clang-format on
  for (const FocusCase& c : cases) {
    SCOPED_TRACE(c.what);
    ActivationFocus focus;
    for (const FocusStep& step : c.steps) {
      if (step.deactivate) {
        focus.WindowDeactivated(step.focused);
      } else {
        EXPECT_EQ(NameOf(focus.ControlToFocus()), std::string(NameOf(step.expected)));
      }
    }
  }
}

KeyPress Plain(KeyName key) { return KeyPress{key}; }

TEST(CloseKeys, APlainEscClosesOrLeavesFullscreenTheSystemCloseAlwaysCloses) {
  using enum CloseKeyMeaning;
  struct Case {
    const char* what;
    KeyPress key;
    bool system_close;
    bool page_fullscreen;
    CloseKeyMeaning meaning;
  };
  const Case cases[] = {
      {"Esc closes", Plain(KeyName::Escape), false, false, ClosesWindow},
      {"Esc while a page is fullscreen leaves that", Plain(KeyName::Escape), false, true, LeavesFullscreen},
      {"Alt+F4 closes", KeyPress{KeyName::Other, 0, false, false, true}, true, false, ClosesWindow},
      {"Alt+F4 closes from fullscreen too", KeyPress{KeyName::Other, 0, false, false, true}, true, true, ClosesWindow},
      {"Shift+Esc is not a close", KeyPress{KeyName::Escape, 0, false, true, false}, false, false, None},
      {"Ctrl+Esc is not a close", KeyPress{KeyName::Escape, 0, true, false, false}, false, true, None},
      {"Alt+Esc is not a close", KeyPress{KeyName::Escape, 0, false, false, true}, false, false, None},
      {"Tab is for the rules", Plain(KeyName::Tab), false, false, None},
      {"a letter in fullscreen is for the rules", KeyPress{KeyName::Character, 'q'}, false, true, None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(MeaningForClosing(c.key, c.system_close, c.page_fullscreen), c.meaning);
  }
}

// A window as a front end answers for it: some controls with texts of their own, some not made.
struct FakeWindow {
  std::map<ControlId, ControlState> made;

  ControlStateOf Answers() const {
    return [this](ControlId id) -> std::optional<ControlState> {
      const auto it = made.find(id);
      if (it == made.end()) return std::nullopt;
      return it->second;
    };
  }
};

FakeWindow EveryControlMade() {
  FakeWindow window;
  for (const ControlLayout& layout : MainWindowLayout()) {
    window.made[layout.id] = ControlState{layout.id, layout.builtin_text};
  }
  return window;
}

std::vector<std::string> NamesOf(const std::vector<ControlState>& states) {
  std::vector<std::string> names;
  for (const ControlState& state : states) names.emplace_back(NameOf(state.control));
  return names;
}

TEST(ControlStates, LabelsAndButtonsInStackingOrderWithoutTheBrowser) {
  const FakeWindow window = EveryControlMade();
  EXPECT_EQ(NamesOf(GatherControlStates(window.Answers())),
            (std::vector<std::string>{"标签4", "按钮8", "标签3", "按钮7", "标签2", "按钮6", "按钮5", "标签1", "按钮4",
                                      "按钮3", "按钮2", "按钮1"}));
}

TEST(ControlStates, WhatTheWindowAnswersReachesTheRules) {
  // The window's answers, not its layout, decide: a caption it changed, a button it hides, a
  // control it has not made, and an answer that names the wrong control.
  struct Case {
    const char* what;
    void (*change)(FakeWindow&);
    KeyDecision expected;
  };
  using Action = KeyDecision::Action;
  // clang-format off
  const Case cases[] = {
      {"a caption set at start-up marks its button",
       [](FakeWindow& w) { w.made[Button3].text = "&Movies"; }, {Action::Click, Button3}},
      {"the topmost of two marked captions in stacking order",
       [](FakeWindow& w) { w.made[Button1].text = "&Movies"; w.made[Button5].text = "&More"; }, {Action::Click, Button5}},
      {"a hidden button is passed over",
       [](FakeWindow& w) { w.made[Button5].text = "&More"; w.made[Button5].visible = false; w.made[Button1].text = "&Movies"; },
       {Action::Click, Button1}},
      {"a button not made is passed over",
       [](FakeWindow& w) { w.made[Button5].text = "&More"; w.made.erase(Button5); }, {Action::PassOn, std::nullopt}},
      {"the state is filed under the control it was asked for",
       [](FakeWindow& w) { w.made[Button2] = ControlState{Label1, "&Movies"}; }, {Action::Click, Button2}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeWindow window = EveryControlMade();
    c.change(window);
    const KeyPress alt_m{KeyName::Character, 'm', false, false, true};
    EXPECT_EQ(
        ApplyKeyboardRules(alt_m, FocusState{FocusPlace::OnControl, Button1}, GatherControlStates(window.Answers())),
        c.expected);
  }
}

}  // namespace
}  // namespace tavrel
