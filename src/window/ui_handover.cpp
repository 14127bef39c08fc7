#include "window/ui_handover.hpp"

#include <QMetaObject>
#include <QPointer>
#include <QThread>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <utility>

namespace orvante {

namespace {

// One hand-over in flight; all fields are guarded by State::lock.
struct Pending {
  std::function<void()> step;
  bool done = false;
  bool ran = false;
  std::exception_ptr failure;
};

}  // namespace

struct UiHandover::State {
  std::mutex lock;
  std::condition_variable changed;
  std::deque<std::shared_ptr<Pending>> queue;
  bool closed = false;
  QThread* ui_thread = nullptr;
  QPointer<UiHandoverDrain> drainer;
};

void UiHandoverDrain::drain() {
  auto state = state_.lock();
  if (!state) return;
  for (;;) {
    std::shared_ptr<Pending> next;
    {
      std::lock_guard<std::mutex> hold(state->lock);
      if (state->closed || state->queue.empty()) return;
      next = std::move(state->queue.front());
      state->queue.pop_front();
    }
    std::exception_ptr failure;
    // Run outside the lock: the step may itself close the hand-over.
    try {
      next->step();
    } catch (...) {
      failure = std::current_exception();
    }
    {
      std::lock_guard<std::mutex> hold(state->lock);
      next->done = true;
      next->ran = true;
      next->failure = std::move(failure);
    }
    state->changed.notify_all();
  }
}

UiHandover::UiHandover(QObject* context) : state_(std::make_shared<State>()) {
  state_->ui_thread = context->thread();
  state_->drainer = new UiHandoverDrain(state_, context);
}

UiHandover::~UiHandover() { close(); }

bool UiHandover::closed() const {
  std::lock_guard<std::mutex> hold(state_->lock);
  return state_->closed;
}

void UiHandover::close() {
  {
    std::lock_guard<std::mutex> hold(state_->lock);
    state_->closed = true;
    // Steps not yet begun are abandoned; their workers wake below.
    for (auto& p : state_->queue) p->done = true;
    state_->queue.clear();
  }
  state_->changed.notify_all();
}

bool UiHandover::run(const std::function<void()>& step) { return run(state_, step); }

bool UiHandover::run(const Shared& state, const std::function<void()>& step) {
  State& s = *state;
  if (QThread::currentThread() == s.ui_thread) {
    {
      std::lock_guard<std::mutex> hold(s.lock);
      if (s.closed) return false;
    }
    step();
    return true;
  }
  auto pending = std::make_shared<Pending>();
  pending->step = step;
  QPointer<UiHandoverDrain> drainer;
  {
    std::lock_guard<std::mutex> hold(s.lock);
    if (s.closed) return false;
    s.queue.push_back(pending);
    drainer = s.drainer;
  }
  // A wake-up by name, so that nothing crosses threads outside our own lock.
  if (!drainer || !QMetaObject::invokeMethod(drainer.data(), "drain", Qt::QueuedConnection)) {
    std::lock_guard<std::mutex> hold(s.lock);
    std::erase(s.queue, pending);
    return false;
  }
  std::unique_lock<std::mutex> hold(s.lock);
  s.changed.wait(hold, [&] { return pending->done; });
  // Taken out, so that the exception ends on this thread, which used it last,
  // whichever side lets go of the hand-over first.
  if (std::exception_ptr failure = std::exchange(pending->failure, nullptr)) std::rethrow_exception(failure);
  return pending->ran;
}

}  // namespace orvante
