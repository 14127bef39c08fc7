// SIGTERM, SIGHUP and SIGINT through a self-pipe: the handler writes one byte,
// which is all it may safely do, and a socket notifier on the UI thread turns
// that byte into the normal close.
#ifndef _WIN32

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <utility>

#include "window/quit_requests.hpp"

namespace orvante {

namespace {

constexpr int QUIT_SIGNALS[] = {SIGTERM, SIGHUP, SIGINT};

// The pipe's writing end for the handler; -1 while no QuitRequests exists.
std::atomic<int> wake_fd{-1};
// Set by the first request. The close waits for the UI thread, which a scan
// of a share that has stopped answering can hold for long; a second request
// (Ctrl+C twice) then ends the program at once, as it would have without us.
std::atomic<bool> requested{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "the signal handler uses them");

extern "C" void on_quit_signal(int signal_number) {
  if (requested.exchange(true)) {
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
    return;
  }
  int saved = errno;
  int fd = wake_fd.load();
  if (fd >= 0) {
    unsigned char byte = static_cast<unsigned char>(signal_number);
    // A full pipe already holds a wake-up; this one is not needed.
    [[maybe_unused]] ssize_t n = ::write(fd, &byte, 1);
  }
  errno = saved;
}

}  // namespace

struct QuitRequests::Platform {
  int pipe_fds[2] = {-1, -1};
  struct sigaction previous[std::size(QUIT_SIGNALS)] = {};
  bool installed = false;
  QSocketNotifier* notifier = nullptr;
};

QuitRequests::QuitRequests(std::function<void()> quit, QObject* parent)
    : QObject(parent), platform_(std::make_unique<Platform>()) {
  Platform& p = *platform_;
  // Without a pipe the signals keep their usual effect: the program ends
  // without its close, as it would have anyway.
  if (::pipe2(p.pipe_fds, O_NONBLOCK | O_CLOEXEC) != 0) return;
  requested.store(false);
  wake_fd.store(p.pipe_fds[1]);
  p.notifier = new QSocketNotifier(p.pipe_fds[0], QSocketNotifier::Read, this);
  connect(p.notifier, &QSocketNotifier::activated, this, [this, quit = std::move(quit)] {
    unsigned char buf[64];
    while (::read(platform_->pipe_fds[0], buf, sizeof buf) > 0) {
    }
    quit();
  });
  struct sigaction action {};
  action.sa_handler = on_quit_signal;
  sigemptyset(&action.sa_mask);
  // Interrupted system calls elsewhere (a worker's read) simply go on.
  action.sa_flags = SA_RESTART;
  for (size_t i = 0; i < std::size(QUIT_SIGNALS); ++i) ::sigaction(QUIT_SIGNALS[i], &action, &p.previous[i]);
  p.installed = true;
}

QuitRequests::~QuitRequests() {
  Platform& p = *platform_;
  if (p.installed)
    for (size_t i = 0; i < std::size(QUIT_SIGNALS); ++i) ::sigaction(QUIT_SIGNALS[i], &p.previous[i], nullptr);
  wake_fd.store(-1);
  delete p.notifier;
  for (int fd : p.pipe_fds)
    if (fd >= 0) ::close(fd);
}

}  // namespace orvante

#endif  // _WIN32
