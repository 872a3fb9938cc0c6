// The owner of a timeout or an idle callback: the source runs as asked, goes with its owner,
// is never removed twice (a source that ended by itself, then its owner going, is no GLib
// critical), keeps a shared datum exactly as long as the source, and a callback that throws
// ends its source with one line on the operators' channel.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stdexcept>

#include "base/diagnostics.h"
#include "gtk/source_gtk.h"
#include "gui_environment.h"
#include "stderr_capture.h"

namespace tavrel {
namespace {

using namespace std::chrono_literals;
using guitest::PumpFor;
using guitest::PumpUntil;
using guitest::StderrCapture;

struct Runs {
  int count = 0;
  int until = 1;  // a repeating callback asks to go on until it has run this often
  SourceOwner* own = nullptr;
};

// Criticals and warnings of GLib and GTK (a source removed twice, an id not found) among what
// was written; the main loop may let other parts of the process write lines of their own.
std::size_t GLibComplaints(StderrCapture& captured) {
  return captured.Count("-CRITICAL **") + captured.Count("-WARNING **");
}

gboolean RunUntil(Runs* runs) { return ++runs->count < runs->until ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE; }
void RunOnce(Runs* runs) { ++runs->count; }

TEST(SourceOwner, RunsAsAskedAndEndsWithoutRemovingTwice) {
  struct Case {
    const char* name;
    SourceOwner (*start)(Runs*);
    int until;
    int expected_runs;
  };
  const Case cases[] = {
      {"an idle run once", [](Runs* r) { return SourceOwner::Idle("test idle", RunOnce, r); }, 1, 1},
      {"an idle asking to go on", [](Runs* r) { return SourceOwner::Idle("test idle", RunUntil, r); }, 3, 3},
      {"a timeout run once", [](Runs* r) { return SourceOwner::Timeout("test timeout", 5ms, RunOnce, r); }, 1, 1},
      {"a timeout asking to go on",
       [](Runs* r) { return SourceOwner::Timeout("test timeout", 5ms, RunUntil, r, G_PRIORITY_HIGH); }, 4, 4},
      {"a timeout in seconds", [](Runs* r) { return SourceOwner::TimeoutSeconds("test timeout", 0s, RunOnce, r); }, 1,
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StderrCapture captured;
    Runs runs;
    runs.until = c.until;
    {
      SourceOwner source = c.start(&runs);
      EXPECT_TRUE(source.Pending());
      ASSERT_TRUE(PumpUntil([&] { return runs.count == c.expected_runs && !source.Pending(); }, 5s));
      PumpFor(30ms);
      EXPECT_EQ(runs.count, c.expected_runs) << "an ended source does not run again";
      // The source has ended by itself; its owner goes now.
    }
    SourceOwner cancelled_twice = c.start(&runs);
    cancelled_twice.Cancel();
    cancelled_twice.Cancel();
    EXPECT_FALSE(cancelled_twice.Pending());
    PumpFor(30ms);
    EXPECT_EQ(runs.count, c.expected_runs) << "a cancelled source never runs";
    EXPECT_EQ(GLibComplaints(captured), 0U) << captured.Text();
  }
}

TEST(SourceOwner, GoesWithItsOwnerAndMovesWithoutEnding) {
  Runs runs;
  {
    SourceOwner first = SourceOwner::Timeout("test timeout", 20ms, RunOnce, &runs);
    SourceOwner moved = std::move(first);
    EXPECT_FALSE(first.Pending());  // a moved-from owner holds nothing
    EXPECT_TRUE(moved.Pending());
    SourceOwner assigned;
    assigned = std::move(moved);
    EXPECT_TRUE(assigned.Pending());
  }
  PumpFor(60ms);
  EXPECT_EQ(runs.count, 0) << "the last owner went before the time was up";

  // Assigning over a pending owner removes what it held.
  SourceOwner replaced = SourceOwner::Timeout("test timeout", 20ms, RunOnce, &runs);
  replaced = SourceOwner::Timeout(
      "test timeout", 10ms, [](Runs* r) { r->count += 10; }, &runs);
  ASSERT_TRUE(PumpUntil([&] { return !replaced.Pending(); }, 5s));
  PumpFor(40ms);
  EXPECT_EQ(runs.count, 10);
}

TEST(SourceOwner, MayBeCancelledFromItsOwnCallback) {
  StderrCapture captured;
  Runs runs;
  runs.until = 100;
  SourceOwner source = SourceOwner::Idle(
      "test idle",
      [](Runs* r) -> gboolean {
        ++r->count;
        r->own->Cancel();
        return G_SOURCE_CONTINUE;  // too late: the source is gone already
      },
      &runs);
  runs.own = &source;
  ASSERT_TRUE(PumpUntil([&] { return runs.count > 0; }, 5s));
  PumpFor(30ms);
  EXPECT_EQ(runs.count, 1);
  EXPECT_FALSE(source.Pending());
  EXPECT_EQ(GLibComplaints(captured), 0U) << captured.Text();
}

// A run-once callback that starts the next run through its own owner, as a replay does that
// more input arrived for.
void RunAndStartNext(Runs* runs) {
  EXPECT_FALSE(runs->own->Pending()) << "a run-once source has ended while its callback runs";
  if (++runs->count < 3) *runs->own = SourceOwner::Idle("test idle", RunAndStartNext, runs);
}

TEST(SourceOwner, ARunOnceCallbackMayStartItsSuccessor) {
  StderrCapture captured;
  Runs runs;
  SourceOwner source;
  runs.own = &source;
  source = SourceOwner::Idle("test idle", RunAndStartNext, &runs);
  ASSERT_TRUE(PumpUntil([&] { return runs.count == 3 && !source.Pending(); }, 5s));
  EXPECT_EQ(GLibComplaints(captured), 0U) << captured.Text();
}

// Tells its watcher when it goes.
struct Watched {
  explicit Watched(bool* flag) : gone(flag) {}
  ~Watched() { *gone = true; }
  Watched(const Watched&) = delete;
  Watched& operator=(const Watched&) = delete;
  bool* gone;
  int runs = 0;
};

TEST(SourceOwner, KeepsASharedDatumAsLongAsTheSource) {
  {  // Cancelled: the datum goes with the source.
    bool gone = false;
    SourceOwner source = SourceOwner::Timeout(
        "test timeout", 1s, [](Watched* w) { ++w->runs; }, std::make_shared<Watched>(&gone));
    EXPECT_FALSE(gone);
    source.Cancel();
    EXPECT_TRUE(gone);
  }
  {  // Detached: the source runs on by itself, and the datum goes once it has ended.
    bool gone = false;
    auto datum = std::make_shared<Watched>(&gone);
    const std::weak_ptr<Watched> watch = datum;
    SourceOwner::Idle(
        "test idle", [](Watched* w) { ++w->runs; }, std::move(datum))
        .Detach();
    EXPECT_FALSE(gone);
    ASSERT_TRUE(PumpUntil([&] { return gone; }, 5s));
  }
}

TEST(SourceOwner, ACallbackThatThrowsEndsItsSourceWithOneLine) {
  StderrCapture captured;
  Runs runs;
  runs.until = 100;
  SourceOwner throws = SourceOwner::Idle(
      "the test's idle callback",
      [](Runs* r) -> gboolean {
        ++r->count;
        throw std::runtime_error("no room");
      },
      &runs);
  Runs others;
  others.until = 5;
  SourceOwner goes_on = SourceOwner::Idle("test idle", RunUntil, &others);
  ASSERT_TRUE(PumpUntil([&] { return others.count == 5; }, 5s));
  EXPECT_EQ(runs.count, 1) << "a callback that threw does not run again";
  EXPECT_FALSE(throws.Pending());
  const std::string line = "tavrel: the test's idle callback threw: \"no room\"; the toolkit goes on without it\n";
  EXPECT_EQ(captured.Count(line), DiagnosticsEnabled() ? 1U : 0U) << captured.Text();
  EXPECT_EQ(captured.Count("tavrel: "), captured.Count(line)) << "nothing else on the channel: " << captured.Text();
}

}  // namespace
}  // namespace tavrel
