// Alt+key decisions read the captions and labels, which are the site's bytes. Whatever the
// texts, the key and the focus, the decision names a control of the window, and the kind of
// control that fits it.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "fuzz_check.h"
#include "window/keyboard_rules.h"
#include "window/layout.h"

namespace {

using tavrel::ControlId;
using tavrel::ControlLayout;
using tavrel::KeyDecision;

bool InLayout(ControlId control) {
  const auto layout = tavrel::MainWindowLayout();
  return std::any_of(layout.begin(), layout.end(), [&](const ControlLayout& c) { return c.id == control; });
}

bool InTabOrder(ControlId control) {
  const auto order = tavrel::TabOrder();
  return std::find(order.begin(), order.end(), &tavrel::LayoutOf(control)) != order.end();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const auto layout = tavrel::MainWindowLayout();

  tavrel::KeyPress key;
  key.key = input.PickValueInArray({tavrel::KeyName::Tab, tavrel::KeyName::Escape, tavrel::KeyName::Enter,
                                    tavrel::KeyName::F1, tavrel::KeyName::Character, tavrel::KeyName::Other});
  key.character = input.ConsumeIntegral<char>();
  key.ctrl = input.ConsumeBool();
  key.shift = input.ConsumeBool();
  key.alt = input.ConsumeBool();

  tavrel::FocusState focus;
  focus.place = input.PickValueInArray(
      {tavrel::FocusPlace::OnControl, tavrel::FocusPlace::DeeperInside, tavrel::FocusPlace::MainWindow});
  const std::size_t focused = input.ConsumeIntegralInRange<std::size_t>(0, layout.size());
  if (focused < layout.size()) focus.control = layout[focused].id;

  std::vector<tavrel::ControlState> controls;
  for (const ControlLayout& control : layout) {
    tavrel::ControlState state{control.id, {}, true, true};
    state.visible = input.ConsumeBool();
    state.enabled = input.ConsumeBool();
    state.text = input.ConsumeRandomLengthString(64);
    controls.push_back(std::move(state));
  }

  const KeyDecision decision = tavrel::ApplyKeyboardRules(key, focus, controls);
  switch (decision.action) {
    case KeyDecision::Action::PassOn:
    case KeyDecision::Action::Swallow:
    case KeyDecision::Action::Close:
      FUZZ_CHECK(!decision.target);
      break;
    case KeyDecision::Action::MoveFocus:
      FUZZ_CHECK(decision.target && InLayout(*decision.target) && InTabOrder(*decision.target));
      break;
    case KeyDecision::Action::Click:
      FUZZ_CHECK(decision.target && InLayout(*decision.target));
      FUZZ_CHECK(tavrel::LayoutOf(*decision.target).type == tavrel::ControlType::Button);
      FUZZ_CHECK(key.alt);
      break;
  }
  return 0;
}
