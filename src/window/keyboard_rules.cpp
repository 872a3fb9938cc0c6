#include "window/keyboard_rules.h"

#include <algorithm>

#include "text/mnemonic.h"

namespace tavrel {
namespace {

KeyDecision Decide(KeyDecision::Action action, std::optional<ControlId> target = std::nullopt) {
  return KeyDecision{action, target};
}

KeyDecision StepInTabOrder(const FocusState& focus, bool backwards) {
  if (focus.place != FocusPlace::OnControl || !focus.control) return Decide(KeyDecision::Action::Swallow);
  auto order = TabOrder();
  auto it = std::find(order.begin(), order.end(), &LayoutOf(*focus.control));
  if (it == order.end()) return Decide(KeyDecision::Action::MoveFocus, order.front()->id);
  std::size_t index = static_cast<std::size_t>(it - order.begin());
  std::size_t count = order.size();
  std::size_t next = backwards ? (index + count - 1) % count : (index + 1) % count;
  return Decide(KeyDecision::Action::MoveFocus, order[next]->id);
}

bool IsMnemonicKey(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

KeyDecision Mnemonic(char key, std::span<const ControlState> controls) {
  for (const ControlState& state : controls) {
    if (!state.visible || !state.enabled) continue;
    const ControlType type = LayoutOf(state.control).type;
    if (type == ControlType::BrowserBox) continue;
    if (!MarksMnemonic(state.text, key)) continue;
    if (type == ControlType::Button) return Decide(KeyDecision::Action::Click, state.control);
    return Decide(KeyDecision::Action::MoveFocus, TabOrder().front()->id);
  }
  return Decide(KeyDecision::Action::PassOn);
}

// The modifiers held with a key, exactly: a rule for Tab is not one for Ctrl+Tab.
struct HeldModifiers {
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
  friend bool operator==(const HeldModifiers&, const HeldModifiers&) = default;
};
constexpr HeldModifiers kNone{};
constexpr HeldModifiers kShift{false, true, false};
constexpr HeldModifiers kAlt{false, false, true};

enum class Rule { NextInTabOrder, PreviousInTabOrder, Close, Mnemonic };

struct KeyRule {
  KeyName key;
  HeldModifiers held;
  Rule rule;
};

// Every key the window takes for itself; any other goes on to the focused control.
// clang-format off
// key                  held    rule
constexpr KeyRule kKeyRules[] = {
    {KeyName::Tab,       kNone,  Rule::NextInTabOrder},
    {KeyName::Tab,       kShift, Rule::PreviousInTabOrder},
    {KeyName::Escape,    kNone,  Rule::Close},
    {KeyName::Character, kAlt,   Rule::Mnemonic},  // a letter or digit that a caption marks with "&"
};
// clang-format on

}  // namespace

KeyDecision ApplyKeyboardRules(const KeyPress& key, const FocusState& focus, std::span<const ControlState> controls) {
  for (const KeyRule& rule : kKeyRules) {
    if (rule.key != key.key || rule.held != HeldModifiers{key.ctrl, key.shift, key.alt}) continue;
    switch (rule.rule) {
      case Rule::NextInTabOrder:
        return StepInTabOrder(focus, /*backwards=*/false);
      case Rule::PreviousInTabOrder:
        return StepInTabOrder(focus, /*backwards=*/true);
      case Rule::Close:
        return Decide(KeyDecision::Action::Close);
      case Rule::Mnemonic:
        if (!IsMnemonicKey(key.character)) break;
        return Mnemonic(key.character, controls);
    }
  }
  return Decide(KeyDecision::Action::PassOn);
}

bool IsCloseKey(const KeyPress& key) {
  return ApplyKeyboardRules(key, FocusState{}, {}).action == KeyDecision::Action::Close;
}

bool CarryOutKeyDecision(const KeyDecision& decision, KeyDecisionTarget& window) {
  switch (decision.action) {
    case KeyDecision::Action::PassOn:
      return false;
    case KeyDecision::Action::Swallow:
      return true;
    case KeyDecision::Action::MoveFocus:
      if (decision.target) window.FocusControl(*decision.target);
      return true;
    case KeyDecision::Action::Close:
      window.RequestClose();
      return true;
    case KeyDecision::Action::Click:
      if (decision.target) window.ClickButton(*decision.target);
      return true;
  }
  return false;
}

bool HandleWindowKey(const KeyPress& key, const FocusState& focus, std::span<const ControlState> controls,
                     KeyDecisionTarget& window) {
  return CarryOutKeyDecision(ApplyKeyboardRules(key, focus, controls), window);
}

}  // namespace tavrel
