#include "window/worker_boundary.hpp"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QObject>
#include <QTest>
#include <QThread>
#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>

#include "settings/app_paths.hpp"
#include "support/case_names.hpp"
#include "support/temp_dir.hpp"

namespace orvante {
namespace {

using test::TempDir;

// Where each step of one crossing ran, and whether it ran at all.
struct Trace {
  std::atomic<bool> looked{false};
  std::atomic<bool> looked_on_ui{false};
  std::atomic<bool> worked{false};
  std::atomic<bool> worked_off_ui{false};
  std::atomic<bool> applied{false};
  std::atomic<bool> applied_on_ui{false};
};

enum class Moment { never, before_crossing, during_look, during_work };

struct CrossingCase {
  const char* name;
  Moment raise;               // when the UI moves on to a newer generation
  bool look_finds_something;  // the UI's state still asks for the work
  bool close_first;           // the hand-over is closed (the window is closing)
  bool look, work, apply;     // which steps must run
};

void PrintTo(const CrossingCase& c, std::ostream* os) { test::print_case(os, c.name); }

class WorkerBoundaryCrossing : public ::testing::TestWithParam<CrossingCase> {};

TEST_P(WorkerBoundaryCrossing, RunsEachStepOnItsThreadOnlyWhileItsGenerationStands) {
  const CrossingCase& c = GetParam();
  QObject context;
  UiHandover handover(&context);
  Generation generation;
  const int gen = generation.raise();
  // Made on the UI thread, as a pane makes it with its request.
  const WorkerBoundary boundary(handover, generation, gen, "test error: ");
  if (c.raise == Moment::before_crossing) generation.raise();
  if (c.close_first) handover.close();

  Trace t;
  QThread* ui = QThread::currentThread();
  std::atomic<bool> done{false};
  std::thread worker([&] {
    boundary.cross(
        [&]() -> std::optional<int> {
          t.looked = true;
          t.looked_on_ui = QThread::currentThread() == ui;
          if (c.raise == Moment::during_look) generation.raise();
          if (!c.look_finds_something) return std::nullopt;
          return 7;
        },
        [&](int seen) -> std::optional<std::function<void()>> {
          t.worked = seen == 7;
          t.worked_off_ui = QThread::currentThread() != ui;
          if (c.raise == Moment::during_work) generation.raise();
          return [&] {
            t.applied = true;
            t.applied_on_ui = QThread::currentThread() == ui;
          };
        });
    done = true;
  });
  const bool finished = QTest::qWaitFor([&] { return done.load(); }, 10000);
  if (!finished) handover.close();  // a worker left waiting is released, not joined forever
  worker.join();
  ASSERT_TRUE(finished) << c.name;

  EXPECT_EQ(t.looked.load(), c.look) << c.name;
  EXPECT_EQ(t.worked.load(), c.work) << c.name;
  EXPECT_EQ(t.applied.load(), c.apply) << c.name;
  if (t.looked) {
    EXPECT_TRUE(t.looked_on_ui.load()) << c.name;
  }
  if (t.worked) {
    EXPECT_TRUE(t.worked_off_ui.load()) << c.name;
  }
  if (t.applied) {
    EXPECT_TRUE(t.applied_on_ui.load()) << c.name;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Steps, WorkerBoundaryCrossing,
    ::testing::Values(CrossingCase{"current_throughout", Moment::never, true, false, true, true, true},
                      CrossingCase{"stale_before_any_work", Moment::before_crossing, true, false, false, false, false},
                      CrossingCase{"nothing_to_do_for_the_ui", Moment::never, false, false, true, false, false},
                      // A newer generation that came while the look ran: no pixel work.
                      CrossingCase{"replaced_during_the_look", Moment::during_look, true, false, true, false, false},
                      CrossingCase{"replaced_during_the_work", Moment::during_work, true, false, true, true, false},
                      CrossingCase{"hand_over_closed", Moment::never, true, true, false, false, false}),
    test::NamedAfterCase());

TEST(WorkerBoundary, ACopyKeepsTheGenerationItWasMadeFor) {
  QObject context;
  UiHandover handover(&context);
  Generation generation;
  const WorkerBoundary first(handover, generation, generation.raise(), "test error: ");
  const WorkerBoundary copy = first;
  EXPECT_TRUE(copy.current());
  const WorkerBoundary second(handover, generation, generation.raise(), "test error: ");
  EXPECT_FALSE(copy.current());
  EXPECT_FALSE(first.current());
  EXPECT_TRUE(second.current());
  EXPECT_EQ(copy.generation(), first.generation());
}

TEST(WorkerBoundary, AFailingStepIsLoggedUnderItsLeadAndEndsTheCrossing) {
  TempDir dir;
  set_paths(dir.path(), dir.path());
  QObject context;
  UiHandover handover(&context);
  Generation generation;
  const WorkerBoundary boundary(handover, generation, generation.raise(), "thumb tk error: ");
  std::atomic<bool> worked{false};
  std::atomic<bool> done{false};
  std::thread worker([&] {
    boundary.cross([]() -> std::optional<int> { throw std::runtime_error("label gone"); },
                   [&](int) -> std::optional<std::function<void()>> {
                     worked = true;
                     return std::nullopt;
                   });
    done = true;
  });
  const bool finished = QTest::qWaitFor([&] { return done.load(); }, 10000);
  if (!finished) handover.close();
  worker.join();
  ASSERT_TRUE(finished);
  EXPECT_FALSE(worked.load());
  EXPECT_NE(test::read_file(dir / "orvante.log").find("thumb tk error: label gone"), std::string::npos);
}

}  // namespace
}  // namespace orvante
