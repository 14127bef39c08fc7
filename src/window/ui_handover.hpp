#pragma once

#include <QObject>
#include <functional>
#include <memory>

namespace orvante {

// Hands a step from a worker thread to the UI thread's event loop and waits
// until it has run. Closable: close() wakes every waiting worker and refuses
// new hand-overs, so no worker waits on a UI thread that is shutting down.
class UiHandover {
 public:
  // `context` lives on the UI thread; steps run in its thread's event loop.
  explicit UiHandover(QObject* context);
  ~UiHandover();
  UiHandover(const UiHandover&) = delete;
  UiHandover& operator=(const UiHandover&) = delete;

  // Runs `step` on the UI thread and waits for it. Returns false, without
  // running it, when the hand-over is closed (before or while waiting). A
  // step that throws has its exception rethrown here, on the worker. Called
  // on the UI thread itself, it runs the step at once.
  bool run(const std::function<void()>& step);

  struct State;
  // What a worker keeps to hand over through: the hand-over's state, which
  // outlives the hand-over itself (closed when it goes).
  using Shared = std::shared_ptr<State>;
  Shared share() const { return state_; }
  static bool run(const Shared& state, const std::function<void()>& step);

  // UI thread. Idempotent.
  void close();
  bool closed() const;

 private:
  std::shared_ptr<State> state_;
};

// Runs the queued steps on the UI thread. The wake-up it receives carries no
// data: every step travels through the hand-over's own locked queue, so the
// hand-over is visible to ThreadSanitizer, which cannot see Qt's own locks.
class UiHandoverDrain : public QObject {
  Q_OBJECT
 public:
  UiHandoverDrain(std::weak_ptr<UiHandover::State> state, QObject* parent)
      : QObject(parent), state_(std::move(state)) {}
  Q_INVOKABLE void drain();

 private:
  std::weak_ptr<UiHandover::State> state_;
};

}  // namespace orvante
