// The system's requests to end the program reach the normal close. POSIX
// signals only; the Windows session end is a window message that only a real
// session can send.
#ifndef _WIN32

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QFrame>
#include <QTest>
#include <QThread>

#include "support/app_harness.hpp"
#include "window/quit_requests.hpp"

namespace orvante {
namespace {

// A signal, shown by its name rather than its number.
struct Signal {
  int number;
};

void PrintTo(Signal s, std::ostream* os) { *os << "SIG" << sigabbrev_np(s.number) << " (" << s.number << ')'; }

class QuitSignal : public ::testing::TestWithParam<Signal> {};

TEST_P(QuitSignal, RunsTheQuitOnTheUiThreadOnceAndTheEarlierHandlingReturnsAfter) {
  const int sig = GetParam().number;
  // The handling before: a handler of the test's own, so that the signal
  // cannot end the test binary whatever happens.
  static std::atomic<int> earlier_calls{0};
  earlier_calls = 0;
  struct sigaction own {
  }, before{};
  own.sa_handler = [](int) { earlier_calls.fetch_add(1); };
  sigemptyset(&own.sa_mask);
  ASSERT_EQ(::sigaction(sig, &own, &before), 0);

  int quits = 0;
  bool on_ui_thread = false;
  {
    QuitRequests requests([&] {
      ++quits;
      on_ui_thread = QThread::currentThread() == qApp->thread();
    });
    ASSERT_EQ(::raise(sig), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return quits == 1; }, 5000)) << "quits never became 1";
    EXPECT_TRUE(on_ui_thread);
    EXPECT_EQ(earlier_calls.load(), 0);
  }
  ASSERT_EQ(::raise(sig), 0);
  EXPECT_EQ(earlier_calls.load(), 1);
  QCoreApplication::processEvents();
  EXPECT_EQ(quits, 1);
  ::sigaction(sig, &before, nullptr);
}

// A close that cannot start (the UI thread held by a share that does not
// answer) is no trap: the second signal ends the program at once. Shown in a
// child of this process, which only raises and exits.
TEST_P(QuitSignal, ASecondSignalEndsTheProgramAtOnce) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "ThreadSanitizer holds signals back in the child of a threaded process and delivers them late "
                  "or not at all, so the child shows nothing of the program there";
#endif
  const int sig = GetParam().number;
  int quits = 0;
  QuitRequests requests([&] { ++quits; });
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::raise(sig);  // the first only asks for the close, which this child never runs
    ::raise(sig);
    // Should the second one not end the child, the alarm does, and says so.
    ::alarm(10);
    for (;;) ::pause();
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "status " << status;
  // The child's first signal woke this process's loop through the shared pipe.
  ASSERT_TRUE(QTest::qWaitFor([&] { return quits == 1; }, 5000)) << "quits never became 1";
}

INSTANTIATE_TEST_SUITE_P(Signals, QuitSignal, ::testing::Values(Signal{SIGTERM}, Signal{SIGHUP}, Signal{SIGINT}),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param.number)); });

// The route main wires: a signal closes the window the normal way, with the
// settings saved in the settings file form and the cache deleted.
TEST(QuitSignalRoute, ClosesTheWindowWithItsSaveAndCacheDeletion) {
  test::AppHarness h(Record{{"LEFT_WIDTH", 233}, {"EXTRA", "kept"}});
  ASSERT_TRUE(QTest::qWaitFor([&] { return h->parts().left_frame->width() == 233; }, 3000))
      << "h->parts().left_frame->width() never became 233";
  ASSERT_TRUE(fs::is_directory(h.dir / "cache"));
  QPointer<App> window = h.app;
  QuitRequests requests([&window] {
    if (window) window->on_close();
  });
  ASSERT_EQ(::raise(SIGTERM), 0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return h.app.isNull(); }, 5000)) << "h.app.isNull() never held";
  EXPECT_FALSE(fs::exists(h.dir / "cache"));
  std::string text = test::read_file(h.dir / "config.json");
  std::optional<Record> saved = parse_json(text, nullptr);
  ASSERT_TRUE(saved.has_value()) << text;
  EXPECT_EQ((*saved)["LEFT_WIDTH"], 233);
  EXPECT_EQ((*saved)["EXTRA"], "kept");
  EXPECT_EQ(text, write_settings_text(*saved, "\n"));
}

}  // namespace
}  // namespace orvante

#endif  // _WIN32
