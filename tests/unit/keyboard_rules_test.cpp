#include "app/keyboard_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavrel {
namespace {

using Action = KeyDecision::Action;

const ControlLayout* C(const char* name) {
  const ControlLayout* control = FindControl(name);
  EXPECT_NE(control, nullptr) << name;
  return control;
}

// The labels and buttons in stacking order with their texts as the window would hold them.
std::vector<ControlState> ControlsWithTexts(std::vector<std::pair<const char*, std::string>> overrides = {}) {
  std::vector<ControlState> states;
  for (const ControlLayout& control : MainWindowLayout()) {
    if (control.type == ControlType::BrowserBox) continue;
    ControlState state{&control, control.builtin_text};
    for (const auto& [name, text] : overrides) {
      if (std::string(control.name) == name) state.text = text;
    }
    states.push_back(state);
  }
  return states;
}

KeyPress Plain(KeyName key) { return KeyPress{key}; }
KeyPress ShiftTab() { return KeyPress{KeyName::Tab, 0, false, true, false}; }
KeyPress Alt(char c) { return KeyPress{KeyName::Character, c, false, false, true}; }
FocusState On(const char* name) { return FocusState{FocusPlace::OnControl, C(name)}; }
FocusState InsidePage() { return FocusState{FocusPlace::DeeperInside, nullptr}; }
FocusState OnMainWindow() { return FocusState{FocusPlace::MainWindow, nullptr}; }

struct Case {
  const char* what;
  KeyPress key;
  FocusState focus;
  Action action;
  const char* target;  // nullptr when none
};

TEST(KeyboardRules, TableOfCases) {
  const Case cases[] = {
      {"Tab moves along the tab order", Plain(KeyName::Tab), On("按钮1"), Action::MoveFocus, "按钮2"},
      {"Tab from 按钮6 enters the browser", Plain(KeyName::Tab), On("按钮6"), Action::MoveFocus, "超文本浏览框1"},
      {"Tab from the browser host goes on to 按钮7", Plain(KeyName::Tab), On("超文本浏览框1"), Action::MoveFocus, "按钮7"},
      {"Tab wraps from the last to the first", Plain(KeyName::Tab), On("按钮8"), Action::MoveFocus, "按钮1"},
      {"Shift+Tab wraps from the first to the last", ShiftTab(), On("按钮1"), Action::MoveFocus, "按钮8"},
      {"Shift+Tab from 按钮7 goes back to the browser", ShiftTab(), On("按钮7"), Action::MoveFocus, "超文本浏览框1"},
      {"Tab inside the page is swallowed", Plain(KeyName::Tab), InsidePage(), Action::Swallow, nullptr},
      {"Shift+Tab inside the page is swallowed", ShiftTab(), InsidePage(), Action::Swallow, nullptr},
      {"Tab on the main window itself is swallowed", Plain(KeyName::Tab), OnMainWindow(), Action::Swallow, nullptr},
      {"Ctrl+Tab is not the window's", KeyPress{KeyName::Tab, 0, true, false, false}, On("按钮1"), Action::PassOn, nullptr},
      {"Alt+Tab is not the window's", KeyPress{KeyName::Tab, 0, false, false, true}, On("按钮1"), Action::PassOn, nullptr},
      {"Esc closes from a button", Plain(KeyName::Escape), On("按钮3"), Action::Close, nullptr},
      {"Esc closes from inside the page", Plain(KeyName::Escape), InsidePage(), Action::Close, nullptr},
      {"Shift+Esc is passed on", KeyPress{KeyName::Escape, 0, false, true, false}, On("按钮3"), Action::PassOn, nullptr},
      {"Enter is passed on", Plain(KeyName::Enter), On("按钮2"), Action::PassOn, nullptr},
      {"F1 is passed on", Plain(KeyName::F1), On("按钮2"), Action::PassOn, nullptr},
      {"a plain letter is passed on", KeyPress{KeyName::Character, 'a'}, InsidePage(), Action::PassOn, nullptr},
      {"other keys are passed on", Plain(KeyName::Other), On("按钮2"), Action::PassOn, nullptr},
  };
  const auto controls = ControlsWithTexts();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KeyDecision decision = ApplyKeyboardRules(c.key, c.focus, controls);
    EXPECT_EQ(decision.action, c.action);
    EXPECT_EQ(decision.target, c.target ? C(c.target) : nullptr);
  }
}

TEST(KeyboardRules, TabNeverLandsOnALabel) {
  const auto controls = ControlsWithTexts();
  FocusState focus = On("按钮1");
  for (int i = 0; i < 20; ++i) {
    KeyDecision decision = ApplyKeyboardRules(Plain(KeyName::Tab), focus, controls);
    ASSERT_EQ(decision.action, Action::MoveFocus);
    ASSERT_NE(decision.target->type, ControlType::Label);
    focus = FocusState{FocusPlace::OnControl, decision.target};
  }
}

struct MnemonicCase {
  const char* what;
  std::vector<std::pair<const char*, std::string>> texts;
  KeyPress key;
  Action action;
  const char* target;
};

TEST(KeyboardRules, MnemonicsClickTheFirstMarkedControlInStackingOrder) {
  const MnemonicCase cases[] = {
      {"a marked caption is clicked", {{"按钮3", "&Movies"}}, Alt('m'), Action::Click, "按钮3"},
      {"either case matches", {{"按钮3", "&movies"}}, Alt('M'), Action::Click, "按钮3"},
      {"a digit matches", {{"按钮2", "Film &2"}}, Alt('2'), Action::Click, "按钮2"},
      {"nothing marked passes the key on", {}, Alt('m'), Action::PassOn, nullptr},
      {"a doubled ampersand marks nothing", {{"按钮3", "R&&D"}}, Alt('d'), Action::PassOn, nullptr},
      {"the topmost in stacking order wins", {{"按钮1", "&Go"}, {"按钮5", "&Get"}}, Alt('g'), Action::Click, "按钮5"},
      {"a marked label gives the focus to 按钮1", {{"标签3", "&Notice"}}, Alt('n'), Action::MoveFocus, "按钮1"},
      {"a label above a button in stacking order wins", {{"标签3", "&x"}, {"按钮1", "&x"}}, Alt('x'), Action::MoveFocus, "按钮1"},
      {"Ctrl+Alt is not a mnemonic", {{"按钮3", "&Movies"}}, KeyPress{KeyName::Character, 'm', true, false, true}, Action::PassOn, nullptr},
      {"Alt+Shift is not a mnemonic", {{"按钮3", "&Movies"}}, KeyPress{KeyName::Character, 'm', false, true, true}, Action::PassOn, nullptr},
      {"a GBK character before the mark", {{"按钮4", "\xb5\xe7\xd3\xb0(&M)"}}, Alt('m'), Action::Click, "按钮4"},
  };
  for (const MnemonicCase& c : cases) {
    SCOPED_TRACE(c.what);
    const auto controls = ControlsWithTexts(c.texts);
    KeyDecision decision = ApplyKeyboardRules(c.key, On("按钮1"), controls);
    EXPECT_EQ(decision.action, c.action);
    EXPECT_EQ(decision.target, c.target ? C(c.target) : nullptr);
  }
}

TEST(KeyboardRules, HiddenOrDisabledControlsAreNotMnemonicTargets) {
  auto controls = ControlsWithTexts({{"按钮5", "&Go"}, {"按钮1", "&Go"}});
  for (ControlState& state : controls) {
    if (std::string(state.control->name) == "按钮5") state.enabled = false;
  }
  EXPECT_EQ(ApplyKeyboardRules(Alt('g'), On("按钮2"), controls), (KeyDecision{Action::Click, C("按钮1")}));
  for (ControlState& state : controls) {
    if (std::string(state.control->name) == "按钮1") state.visible = false;
  }
  EXPECT_EQ(ApplyKeyboardRules(Alt('g'), On("按钮2"), controls).action, Action::PassOn);
}

}  // namespace
}  // namespace tavrel
