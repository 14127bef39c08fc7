/*
 * Follows a background result on its trip: a step runs off the UI thread and returns a second
 * step, which is posted to an inbox and runs once the UI thread sends its posted events. Raising
 * the generation makes earlier boundaries stale, and that stops the work if it has not begun, or
 * the apply step if it has. The parameterised test places the raise, or the inbox's deletion, at
 * different points of the trip. The other tests cover copies, exceptions in either step, and an
 * inbox deleted in mid-drain.
 */
#include "window/worker_boundary.hpp"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QObject>
#include <QThread>
#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "settings/app_paths.hpp"
#include "support/case_names.hpp"
#include "support/temp_dir.hpp"
#include "support/ui_busy.hpp"
#include "window/ui_inbox.hpp"

namespace orvante {
namespace {

using test::returns_while_ui_busy;
using test::TempDir;

enum class Moment { never, before_crossing, during_work, before_drain };

struct CrossingCase {
  const char* name;
  Moment raise;      // when the UI moves on to a newer generation
  bool close_inbox;  // the receiver goes before its result is applied
  // apply can be true only where work is, since the apply step is what the work returns.
  bool work, apply;  // which steps must run
};

void PrintTo(const CrossingCase& c, std::ostream* os) { test::print_case(os, c.name); }

class WorkerBoundaryCrossing : public ::testing::TestWithParam<CrossingCase> {};

TEST_P(WorkerBoundaryCrossing, WorksOnTheWorkerAndAppliesOnTheUiOnlyWhileItsGenerationStands) {
  const CrossingCase& c = GetParam();
  QObject context;
  auto* inbox = new UiInbox(&context);
  Generation generation;
  // raise() returns the count it has just moved to, so a boundary made with it starts out current.
  const int gen = generation.raise();
  // Made on the UI thread, as a pane makes it with its request.
  const WorkerBoundary boundary(*inbox, generation, gen, "test error: ");
  if (c.raise == Moment::before_crossing) generation.raise();

  QThread* ui = QThread::currentThread();
  // Atomic because the worker writes them; the plain flags below are set by the apply step, which
  // belongs on the UI thread.
  std::atomic<bool> worked{false}, worked_off_ui{false};
  bool applied = false, applied_on_ui = false;
  // cross() has to return while the UI thread handles no events, so a boundary that waited for its
  // apply step would fail here.
  ASSERT_TRUE(returns_while_ui_busy([&] {
    boundary.cross([&]() -> std::optional<std::function<void()>> {
      worked = true;
      worked_off_ui = QThread::currentThread() != ui;
      if (c.raise == Moment::during_work) generation.raise();
      // Runs after the work step has returned, so it may refer only to locals of the test body,
      // which outlive the drain.
      return [&] {
        applied = true;
        applied_on_ui = QThread::currentThread() == ui;
      };
    });
  })) << c.name;
  // Posted, not yet run: nothing of the UI's is touched from the worker.
  EXPECT_FALSE(applied) << c.name;
  if (c.raise == Moment::before_drain) generation.raise();
  if (c.close_inbox) delete inbox;
  QCoreApplication::sendPostedEvents();

  EXPECT_EQ(worked.load(), c.work) << c.name;
  EXPECT_EQ(applied, c.apply) << c.name;
  // In the stale case the work never ran and worked_off_ui is still false, so the thread is
  // checked only after a run.
  if (worked) {
    EXPECT_TRUE(worked_off_ui.load()) << c.name;
  }
  if (applied) {
    EXPECT_TRUE(applied_on_ui) << c.name;
  }
}

// In replaced_during_the_work, gen is still current when cross() starts, so worked turns true; the
// raise inside the step then outdates gen, and applied stays false after the drain.
INSTANTIATE_TEST_SUITE_P(
    Steps, WorkerBoundaryCrossing,
    ::testing::Values(CrossingCase{"current_throughout", Moment::never, false, true, true},
                      CrossingCase{"stale_before_any_work", Moment::before_crossing, false, false, false},
                      CrossingCase{"replaced_during_the_work", Moment::during_work, false, true, false},
                      // A result already posted when the UI moves on.
                      CrossingCase{"replaced_before_it_is_applied", Moment::before_drain, false, true, false},
                      CrossingCase{"receiver_gone_before_it_is_applied", Moment::never, true, true, false}),
    test::NamedAfterCase());

TEST(WorkerBoundary, ACopyKeepsTheGenerationItWasMadeFor) {
  QObject context;
  UiInbox inbox(&context);
  Generation generation;
  const WorkerBoundary first(inbox, generation, generation.raise(), "test error: ");
  // The copy keeps the number of first but compares it with the live count, so the next raise
  // outdates both.
  const WorkerBoundary copy = first;
  EXPECT_TRUE(copy.current());
  const WorkerBoundary second(inbox, generation, generation.raise(), "test error: ");
  EXPECT_FALSE(copy.current());
  EXPECT_FALSE(first.current());
  EXPECT_TRUE(second.current());
  EXPECT_EQ(copy.generation(), first.generation());
  // The loader's wanted-test for a request follows the same count.
  const std::function<bool()> still = generation.still(second.generation());
  EXPECT_TRUE(still());
  generation.raise();
  EXPECT_FALSE(still());
}

TEST(WorkerBoundary, AFailingStepIsLoggedUnderItsLeadOnEitherSide) {
  TempDir dir;
  // Comes before any step fails, so that the log read back below is written in the temporary
  // directory.
  set_paths(dir.path(), dir.path());
  QObject context;
  UiInbox inbox(&context);
  Generation generation;
  const WorkerBoundary boundary(inbox, generation, generation.raise(), "thumb tk error: ");
  ASSERT_TRUE(returns_while_ui_busy([&] {
    boundary.cross([]() -> std::optional<std::function<void()>> { throw std::runtime_error("rendition gone"); });
    // This work step succeeds and its result throws only in the drain, on the UI thread; reaching
    // it also shows that the first exception did not escape cross().
    boundary.cross(
        []() -> std::optional<std::function<void()>> { return [] { throw std::runtime_error("label gone"); }; });
  }));
  QCoreApplication::sendPostedEvents();
  const std::string log_text = test::read_file(dir / "orvante.log");
  EXPECT_NE(log_text.find("thumb tk error: rendition gone"), std::string::npos) << log_text;
  EXPECT_NE(log_text.find("thumb tk error: label gone"), std::string::npos) << log_text;
}

// A step that closes its inbox (its receiver going) ends the drain: the
// steps behind it, for the receiver gone, never run.
TEST(UiInbox, NoStepRunsAfterAStepBeforeItClosedTheInbox) {
  QObject context;
  // On the heap because the first posted step deletes it.
  auto* inbox = new UiInbox(&context);
  bool later_ran = false;
  UiInbox::post(inbox->shared(), [&] { delete inbox; });
  // Queued before the drain starts, so it is already waiting when the first step deletes the
  // inbox.
  UiInbox::post(inbox->shared(), [&] { later_ran = true; });
  QCoreApplication::sendPostedEvents();
  EXPECT_FALSE(later_ran);
}

}  // namespace
}  // namespace orvante
