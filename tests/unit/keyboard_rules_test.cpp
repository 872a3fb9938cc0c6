#include "window/keyboard_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavrel {
namespace {

using Action = KeyDecision::Action;
using enum ControlId;

// The labels and buttons in stacking order with their texts as the window would hold them.
std::vector<ControlState> ControlsWithTexts(std::vector<std::pair<ControlId, std::string>> overrides = {}) {
  std::vector<ControlState> states;
  for (const ControlLayout& control : MainWindowLayout()) {
    if (control.type == ControlType::BrowserBox) continue;
    ControlState state{control.id, control.builtin_text};
    for (const auto& [id, text] : overrides) {
      if (control.id == id) state.text = text;
    }
    states.push_back(state);
  }
  return states;
}

KeyPress Plain(KeyName key) { return KeyPress{key}; }
KeyPress ShiftTab() { return KeyPress{KeyName::Tab, 0, false, true, false}; }
KeyPress Alt(char c) { return KeyPress{KeyName::Character, c, false, false, true}; }
FocusState On(ControlId control) { return FocusState{FocusPlace::OnControl, control}; }
FocusState InsidePage() { return FocusState{FocusPlace::DeeperInside, Browser}; }
FocusState OnMainWindow() { return FocusState{FocusPlace::MainWindow, std::nullopt}; }

struct Case {
  const char* what;
  KeyPress key;
  FocusState focus;
  Action action;
  std::optional<ControlId> target;
};

constexpr std::nullopt_t None = std::nullopt;

TEST(KeyboardRules, TableOfCases) {
  // clang-format off
  const Case cases[] = {
      {"Tab moves along the tab order", Plain(KeyName::Tab), On(Button1), Action::MoveFocus, Button2},
      {"Tab from 按钮6 enters the browser", Plain(KeyName::Tab), On(Button6), Action::MoveFocus, Browser},
      {"Tab with the focus on the browser control goes on to 按钮7", Plain(KeyName::Tab), On(Browser), Action::MoveFocus, Button7},
      {"Shift+Tab with the focus on the browser control goes back to 按钮6", ShiftTab(), On(Browser), Action::MoveFocus, Button6},
      {"Tab wraps from the last to the first", Plain(KeyName::Tab), On(Button8), Action::MoveFocus, Button1},
      {"Shift+Tab wraps from the first to the last", ShiftTab(), On(Button1), Action::MoveFocus, Button8},
      {"Shift+Tab from 按钮7 goes back to the browser", ShiftTab(), On(Button7), Action::MoveFocus, Browser},
      {"Tab deeper inside the page is swallowed", Plain(KeyName::Tab), InsidePage(), Action::Swallow, None},
      {"Shift+Tab deeper inside the page is swallowed", ShiftTab(), InsidePage(), Action::Swallow, None},
      {"Tab on the main window itself is swallowed", Plain(KeyName::Tab), OnMainWindow(), Action::Swallow, None},
      {"Ctrl+Tab is not the window's", KeyPress{KeyName::Tab, 0, true, false, false}, On(Button1), Action::PassOn, None},
      {"Alt+Tab is not the window's", KeyPress{KeyName::Tab, 0, false, false, true}, On(Button1), Action::PassOn, None},
      {"Esc closes from a button", Plain(KeyName::Escape), On(Button3), Action::Close, None},
      {"Esc closes from inside the page", Plain(KeyName::Escape), InsidePage(), Action::Close, None},
      {"Esc closes from the browser control", Plain(KeyName::Escape), On(Browser), Action::Close, None},
      {"a letter on the browser control goes to the page", KeyPress{KeyName::Character, 'a'}, On(Browser), Action::PassOn, None},
      {"Enter on the browser control goes to the page", Plain(KeyName::Enter), On(Browser), Action::PassOn, None},
      {"Shift+Esc is passed on", KeyPress{KeyName::Escape, 0, false, true, false}, On(Button3), Action::PassOn, None},
      {"Enter is passed on", Plain(KeyName::Enter), On(Button2), Action::PassOn, None},
      {"F1 is passed on", Plain(KeyName::F1), On(Button2), Action::PassOn, None},
      {"a plain letter is passed on", KeyPress{KeyName::Character, 'a'}, InsidePage(), Action::PassOn, None},
      {"other keys are passed on", Plain(KeyName::Other), On(Button2), Action::PassOn, None},
  };
  // clang-format on
  const auto controls = ControlsWithTexts();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KeyDecision decision = ApplyKeyboardRules(c.key, c.focus, controls);
    EXPECT_EQ(decision.action, c.action);
    EXPECT_EQ(decision.target, c.target);
  }
}

TEST(KeyboardRules, OnlyAPlainEscIsACloseKey) {
  const std::pair<KeyPress, bool> cases[] = {
      {Plain(KeyName::Escape), true},
      {KeyPress{KeyName::Escape, 0, false, true, false}, false},
      {KeyPress{KeyName::Escape, 0, true, false, false}, false},
      {KeyPress{KeyName::Escape, 0, false, false, true}, false},
      {Plain(KeyName::Tab), false},
      {Alt('x'), false},
  };
  for (const auto& [key, closes] : cases) {
    EXPECT_EQ(IsCloseKey(key), closes) << static_cast<int>(key.key) << key.ctrl << key.shift << key.alt;
  }
}

TEST(KeyboardRules, TabNeverLandsOnALabel) {
  const auto controls = ControlsWithTexts();
  FocusState focus = On(Button1);
  for (int i = 0; i < 20; ++i) {
    KeyDecision decision = ApplyKeyboardRules(Plain(KeyName::Tab), focus, controls);
    ASSERT_EQ(decision.action, Action::MoveFocus);
    ASSERT_TRUE(decision.target);
    ASSERT_NE(LayoutOf(*decision.target).type, ControlType::Label);
    focus = FocusState{FocusPlace::OnControl, decision.target};
  }
}

struct MnemonicCase {
  const char* what;
  std::vector<std::pair<ControlId, std::string>> texts;
  KeyPress key;
  Action action;
  std::optional<ControlId> target;
};

TEST(KeyboardRules, MnemonicsClickTheFirstMarkedControlInStackingOrder) {
  // clang-format off
  const MnemonicCase cases[] = {
      {"a marked caption is clicked", {{Button3, "&Movies"}}, Alt('m'), Action::Click, Button3},
      {"either case matches", {{Button3, "&movies"}}, Alt('M'), Action::Click, Button3},
      {"a digit matches", {{Button2, "Film &2"}}, Alt('2'), Action::Click, Button2},
      {"nothing marked passes the key on", {}, Alt('m'), Action::PassOn, None},
      {"a doubled ampersand marks nothing", {{Button3, "R&&D"}}, Alt('d'), Action::PassOn, None},
      {"the topmost in stacking order wins", {{Button1, "&Go"}, {Button5, "&Get"}}, Alt('g'), Action::Click, Button5},
      {"a marked label gives the focus to 按钮1", {{Label3, "&Notice"}}, Alt('n'), Action::MoveFocus, Button1},
      {"a label above a button in stacking order wins", {{Label3, "&x"}, {Button1, "&x"}}, Alt('x'), Action::MoveFocus, Button1},
      {"Ctrl+Alt is not a mnemonic", {{Button3, "&Movies"}}, KeyPress{KeyName::Character, 'm', true, false, true}, Action::PassOn, None},
      {"Alt+Shift is not a mnemonic", {{Button3, "&Movies"}}, KeyPress{KeyName::Character, 'm', false, true, true}, Action::PassOn, None},
      {"a GBK character before the mark", {{Button4, "\xb5\xe7\xd3\xb0(&M)"}}, Alt('m'), Action::Click, Button4},
  };
  // clang-format on
  for (const MnemonicCase& c : cases) {
    SCOPED_TRACE(c.what);
    const auto controls = ControlsWithTexts(c.texts);
    KeyDecision decision = ApplyKeyboardRules(c.key, On(Button1), controls);
    EXPECT_EQ(decision.action, c.action);
    EXPECT_EQ(decision.target, c.target);
  }
}

TEST(KeyboardRules, HiddenOrDisabledControlsAreNotMnemonicTargets) {
  auto controls = ControlsWithTexts({{Button5, "&Go"}, {Button1, "&Go"}});
  for (ControlState& state : controls) {
    if (state.control == Button5) state.enabled = false;
  }
  EXPECT_EQ(ApplyKeyboardRules(Alt('g'), On(Button2), controls), (KeyDecision{Action::Click, Button1}));
  for (ControlState& state : controls) {
    if (state.control == Button1) state.visible = false;
  }
  EXPECT_EQ(ApplyKeyboardRules(Alt('g'), On(Button2), controls).action, Action::PassOn);
}

}  // namespace
}  // namespace tavrel
