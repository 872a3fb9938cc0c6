#include "window/keyboard_rules.h"

#include <algorithm>

#include "text/mnemonic.h"

namespace tavrel {
namespace {

bool IsPlain(const KeyPress& key) { return !key.ctrl && !key.shift && !key.alt; }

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

bool IsMnemonicKey(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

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

}  // namespace

KeyDecision ApplyKeyboardRules(const KeyPress& key, const FocusState& focus,
                               std::span<const ControlState> controls) {
  switch (key.key) {
    case KeyName::Tab:
      if (IsPlain(key)) return StepInTabOrder(focus, /*backwards=*/false);
      if (key.shift && !key.ctrl && !key.alt) return StepInTabOrder(focus, /*backwards=*/true);
      return Decide(KeyDecision::Action::PassOn);
    case KeyName::Escape:
      return IsPlain(key) ? Decide(KeyDecision::Action::Close) : Decide(KeyDecision::Action::PassOn);
    case KeyName::Enter:
    case KeyName::F1:
    case KeyName::Other:
      return Decide(KeyDecision::Action::PassOn);
    case KeyName::Character:
      if (key.alt && !key.ctrl && !key.shift && IsMnemonicKey(key.character)) {
        return Mnemonic(key.character, controls);
      }
      return Decide(KeyDecision::Action::PassOn);
  }
  return Decide(KeyDecision::Action::PassOn);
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
