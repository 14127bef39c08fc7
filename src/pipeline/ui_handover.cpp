#include "pipeline/ui_handover.hpp"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <condition_variable>
#include <exception>

namespace orvante {

struct UiHandover::State {
  std::mutex lock;
  std::condition_variable changed;
  bool closed = false;
};

namespace {

// One hand-over in flight: the worker waits on `done`, the UI thread runs the
// step unless the worker gave up (hand-over closed) before the step began.
struct Pending {
  std::function<void()> step;
  bool started = false;
  bool done = false;
  bool abandoned = false;
  std::exception_ptr failure;
};

}  // namespace

UiHandover::UiHandover(QObject* context) : context_(context), state_(std::make_shared<State>()) {}

UiHandover::~UiHandover() { close(); }

bool UiHandover::closed() const {
  std::lock_guard<std::mutex> hold(state_->lock);
  return state_->closed;
}

void UiHandover::close() {
  {
    std::lock_guard<std::mutex> hold(state_->lock);
    state_->closed = true;
  }
  state_->changed.notify_all();
}

bool UiHandover::run(const std::function<void()>& step) {
  if (QThread::currentThread() == context_->thread()) {
    if (closed()) return false;
    step();
    return true;
  }
  auto state = state_;
  auto pending = std::make_shared<Pending>();
  pending->step = step;
  {
    std::lock_guard<std::mutex> hold(state->lock);
    if (state->closed) return false;
  }
  bool posted = QMetaObject::invokeMethod(
      context_,
      [state, pending] {
        {
          std::lock_guard<std::mutex> hold(state->lock);
          if (pending->abandoned || state->closed) {
            pending->done = true;
            state->changed.notify_all();
            return;
          }
          pending->started = true;
        }
        // Run outside the lock: the step may itself close the hand-over.
        try {
          pending->step();
        } catch (...) {
          // Rethrown on the worker, which reports it where the task ends.
          std::lock_guard<std::mutex> hold(state->lock);
          pending->failure = std::current_exception();
          pending->done = true;
          state->changed.notify_all();
          return;
        }
        std::lock_guard<std::mutex> hold(state->lock);
        pending->done = true;
        state->changed.notify_all();
      },
      Qt::QueuedConnection);
  if (!posted) return false;

  std::unique_lock<std::mutex> hold(state->lock);
  state->changed.wait(hold, [&] { return pending->done || (state->closed && !pending->started); });
  if (!pending->done) {
    pending->abandoned = true;
    return false;
  }
  if (pending->failure) std::rethrow_exception(pending->failure);
  return pending->started;
}

}  // namespace orvante
