/*
 * Checks that a step handed over by a worker runs on the thread owning the context object, while
 * the worker blocks until it has run, thrown or been refused by a close. The test's own thread
 * plays the UI thread, so the outcome depends on whether a test spins the event loop or holds it
 * still.
 */
#include "window/ui_handover.hpp"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QTest>
#include <QThread>
#include <atomic>
#include <future>
#include <stdexcept>
#include <thread>

namespace orvante {
namespace {

TEST(UiHandover, RunsTheStepOnTheUiThreadAndWaitsForIt) {
  QObject context;
  UiHandover handover(&context);
  std::atomic<bool> ran_on_ui{false};
  std::atomic<bool> returned{false};
  std::thread worker([&] {
    bool ok = handover.run([&] { ran_on_ui = QThread::currentThread() == context.thread(); });
    EXPECT_TRUE(ok);
    returned = true;
  });
  // The wait processes events while it polls, which lets the queued step run; joining first would
  // block this thread while the worker waits on it.
  ASSERT_TRUE(QTest::qWaitFor([&] { return returned.load(); }, 5000)) << "returned.load() never held";
  worker.join();
  EXPECT_TRUE(ran_on_ui.load());
}

TEST(UiHandover, CloseReleasesAWaitingWorkerWithoutRunningTheStep) {
  QObject context;
  UiHandover handover(&context);
  std::atomic<bool> step_ran{false};
  std::promise<bool> result;
  auto outcome = result.get_future();
  std::thread worker([&] { result.set_value(handover.run([&] { step_ran = true; })); });
  // The UI thread does not spin its loop here, so the worker is stuck waiting
  // until the hand-over is closed.
  EXPECT_EQ(outcome.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  handover.close();
  // A bounded wait on the future makes a worker that stays blocked a failure here, before join()
  // could hang on it.
  ASSERT_EQ(outcome.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_FALSE(outcome.get());
  worker.join();
  // The queued step must not run later either.
  QCoreApplication::processEvents();
  EXPECT_FALSE(step_ran.load());
}

TEST(UiHandover, RefusesNewStepsOnceClosed) {
  QObject context;
  UiHandover handover(&context);
  handover.close();
  bool ran = false;
  bool ok = true;
  // No events are processed here, so the refusal must come back without the UI thread's help.
  std::thread worker([&] { ok = handover.run([&] { ran = true; }); });
  worker.join();
  EXPECT_FALSE(ok);
  EXPECT_FALSE(ran);
  EXPECT_FALSE(handover.run([&] { ran = true; }));  // on the UI thread too
  EXPECT_FALSE(ran);
}

TEST(UiHandover, AStepsFailureIsRethrownOnTheWorker) {
  QObject context;
  UiHandover handover(&context);
  std::atomic<bool> done{false};
  std::string caught;
  std::thread worker([&] {
    try {
      handover.run([] { throw std::runtime_error("label gone"); });
    } catch (const std::exception& e) {
      caught = e.what();
    }
    // Reached whether or not run() threw, so a missing exception shows up as an empty string, not
    // a timeout.
    done = true;
  });
  ASSERT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 5000)) << "done.load() never held";
  worker.join();
  EXPECT_EQ(caught, "label gone");
}

}  // namespace
}  // namespace orvante
