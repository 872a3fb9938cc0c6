#include "window/held_input.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel {
namespace {

using Kind = HeldInputKind;
using Verdict = HeldInputVerdict;

// One step of a case. Offered events are named by what they stand for: a name starting with
// "page:" is a key that reaches the page when it is replayed; "read:" starts a read when it is
// replayed, which runs until a later ReadEnds; "nest:" asks for a replay from inside its own.
struct Step {
  enum class Op { Offer, ReadStarts, ReadEnds, PageReplaced, Replay, WindowGone } op;
  Kind kind = Kind::Other;
  std::string_view event = {};
  Verdict expected = Verdict::Pass;
};

Step Offer(Kind kind, std::string_view event, Verdict expected) { return {Step::Op::Offer, kind, event, expected}; }
constexpr Step kReadStarts{Step::Op::ReadStarts};
constexpr Step kReadEnds{Step::Op::ReadEnds};
constexpr Step kPageReplaced{Step::Op::PageReplaced};
constexpr Step kReplay{Step::Op::Replay};
constexpr Step kWindowGone{Step::Op::WindowGone};

struct Case {
  const char* name;
  std::vector<Step> steps;
  std::string replayed;  // the events replayed, in order, each followed by a space
};

class Player {
 public:
  std::string Play(const Case& c) {
    for (const Step& step : c.steps) {
      switch (step.op) {
        case Step::Op::Offer: {
          const Verdict verdict = held_.Offer(step.kind, [&] { return std::string(step.event); });
          EXPECT_EQ(verdict, step.expected) << c.name << ": offering " << step.event;
          break;
        }
        case Step::Op::ReadStarts:
          reads_.push_back(std::make_unique<HeldInput<std::string>::ReadScope>(held_));
          break;
        case Step::Op::ReadEnds:
          reads_.pop_back();
          break;
        case Step::Op::PageReplaced:
          held_.PageReplaced();
          break;
        case Step::Op::Replay:
          Replay();
          break;
        case Step::Op::WindowGone:
          held_.WindowGone();
          break;
      }
    }
    return replayed_;
  }

 private:
  void Replay() {
    held_.ReplayHeld([](const std::string& event) { return event.starts_with("page:"); },
                     [this](std::string& event) {
                       replayed_ += event + " ";
                       if (event.starts_with("read:")) {
                         reads_.push_back(std::make_unique<HeldInput<std::string>::ReadScope>(held_));
                       }
                       if (event.starts_with("nest:")) Replay();
                     });
  }

  HeldInput<std::string> held_;
  std::vector<std::unique_ptr<HeldInput<std::string>::ReadScope>> reads_;
  std::string replayed_;
};

TEST(HeldInputTest, HoldsPassesClosesAndReplaysInOrder) {
  // clang-format off
  const Case cases[] = {
      {"nothing is held without a read",
       {Offer(Kind::Key, "page:a", Verdict::Pass), Offer(Kind::CloseRequest, "esc", Verdict::Pass), kReplay},
       ""},
      {"input during a read waits and goes on after it, oldest first",
       {kReadStarts, Offer(Kind::Other, "click", Verdict::Held), Offer(Kind::Key, "tab", Verdict::Held),
        Offer(Kind::Key, "page:x", Verdict::Held), kReplay, kReadEnds, kReplay},
       "click tab page:x "},
      {"a close request during a read acts at once",
       {kReadStarts, Offer(Kind::Key, "tab", Verdict::Held), Offer(Kind::CloseRequest, "esc", Verdict::CloseNow),
        kReadEnds, kReplay},
       "tab "},
      {"the window menu stays in use during a read",
       {kReadStarts, Offer(Kind::WindowMenu, "menu", Verdict::Pass), kReadEnds, kReplay},
       ""},
      {"after the read, a close request queues behind what still waits",
       {kReadStarts, Offer(Kind::Key, "tab", Verdict::Held), kReadEnds,
        Offer(Kind::CloseRequest, "esc", Verdict::Held), Offer(Kind::WindowMenu, "menu", Verdict::Held), kReplay},
       "tab esc menu "},
      {"keys for a page the read's action replaced reach nobody; window keys keep their turn",
       {kReadStarts, Offer(Kind::Key, "page:s", Verdict::Held), Offer(Kind::Key, "tab", Verdict::Held),
        Offer(Kind::Key, "page:e", Verdict::Held), Offer(Kind::Other, "page:click", Verdict::Held), kReadEnds,
        kPageReplaced, kReplay},
       "tab page:click "},
      {"keys for a page that is still shown reach it",
       {kReadStarts, Offer(Kind::Key, "page:s", Verdict::Held), kReadEnds, kReplay},
       "page:s "},
      {"replayed input that starts a read holds what comes meanwhile behind the rest",
       {kReadStarts, Offer(Kind::Other, "read:click1", Verdict::Held), Offer(Kind::Other, "click2", Verdict::Held),
        kReadEnds, kReplay, Offer(Kind::Other, "click3", Verdict::Held),
        Offer(Kind::CloseRequest, "esc", Verdict::CloseNow), kReadEnds, kReplay},
       "read:click1 click2 click3 "},
      {"keys held before and during a second read, for the page each read's action replaced",
       {kReadStarts, Offer(Kind::Other, "read:click1", Verdict::Held), Offer(Kind::Key, "page:a", Verdict::Held),
        kReadEnds, kReplay, Offer(Kind::Key, "page:b", Verdict::Held), kPageReplaced, kReadEnds, kReplay},
       "read:click1 "},
      {"a key held after the page changed reaches the new page",
       {kReadStarts, Offer(Kind::Other, "read:click1", Verdict::Held), kReadEnds, kReplay, kPageReplaced,
        Offer(Kind::Key, "page:b", Verdict::Held), kReadEnds, kReplay},
       "read:click1 page:b "},
      {"a replay asked for from inside a replay leaves the order to the outer one",
       {kReadStarts, Offer(Kind::Other, "nest:1", Verdict::Held), Offer(Kind::Other, "2", Verdict::Held),
        kReadEnds, kReplay},
       "nest:1 2 "},
      {"once the window has gone nothing is held or replayed",
       {kReadStarts, Offer(Kind::Key, "tab", Verdict::Held), kWindowGone,
        Offer(Kind::CloseRequest, "esc", Verdict::Pass), kReadEnds, kReplay},
       ""},
  };
  // clang-format on
  for (const Case& c : cases) {
    Player player;
    EXPECT_EQ(player.Play(c), c.replayed) << c.name;
  }
}

// A replayed event's handler that throws leaves the queue able to replay the rest later.
TEST(HeldInputTest, AReplayThatThrowsLeavesTheRestForTheNextTurn) {
  HeldInput<std::string> held;
  {
    const HeldInput<std::string>::ReadScope read(held);
    held.Offer(Kind::Other, [] { return std::string("throws"); });
    held.Offer(Kind::Other, [] { return std::string("next"); });
  }
  const auto reaches_page = [](const std::string&) { return false; };
  EXPECT_THROW(held.ReplayHeld(reaches_page, [](std::string&) { throw 1; }), int);
  std::string replayed;
  held.ReplayHeld(reaches_page, [&](std::string& event) { replayed += event; });
  EXPECT_EQ(replayed, "next");
  EXPECT_EQ(held.size(), 0u);
}

}  // namespace
}  // namespace tavrel
