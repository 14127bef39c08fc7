#pragma once

#include <QObject>
#include <QPointer>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace orvante {

// The one hand-over from other threads (scans, change notifications, the
// workers' results) to the UI thread: a thread posts a step and goes on,
// never waiting for it to run. Every step travels through this inbox's own
// locked queue, so that ThreadSanitizer, which cannot see Qt's own locks,
// sees the hand-over. Once closed, or gone, posts are dropped.
class UiInbox : public QObject {
  Q_OBJECT
 public:
  struct Shared {
    std::mutex lock;
    std::deque<std::function<void()>> steps;
    QPointer<UiInbox> inbox;  // cleared by close
  };

  explicit UiInbox(QObject* parent) : QObject(parent), shared_(std::make_shared<Shared>()) { shared_->inbox = this; }
  // Closed before QObject lets go of the pointer: a post under way holds the
  // lock, so it ends before this inbox does, and later ones find it closed.
  ~UiInbox() override { close(); }
  UiInbox(const UiInbox&) = delete;
  UiInbox& operator=(const UiInbox&) = delete;

  // What a thread keeps to post through.
  std::shared_ptr<Shared> shared() const { return shared_; }

  // Any thread. The step runs later on the UI thread, unless closed first.
  static void post(const std::shared_ptr<Shared>& shared, std::function<void()> step) {
    std::lock_guard<std::mutex> hold(shared->lock);
    if (!shared->inbox) return;
    shared->steps.push_back(std::move(step));
    QMetaObject::invokeMethod(shared->inbox.data(), "drain", Qt::QueuedConnection);
  }

  // Any thread: whether posts still reach the UI thread. Work whose result
  // would be dropped need not start.
  static bool open(const std::shared_ptr<Shared>& shared) {
    std::lock_guard<std::mutex> hold(shared->lock);
    return !shared->inbox.isNull();
  }

  // UI thread: no step posted runs after this.
  void close() {
    std::deque<std::function<void()>> dropped;  // let go outside the lock
    std::lock_guard<std::mutex> hold(shared_->lock);
    shared_->inbox = nullptr;
    dropped.swap(shared_->steps);
  }

  Q_INVOKABLE void drain() {
    // Held here, and tested before each step: a step may close this inbox,
    // or destroy it with its receiver.
    const std::shared_ptr<Shared> shared = shared_;
    for (;;) {
      std::function<void()> step;
      {
        std::lock_guard<std::mutex> hold(shared->lock);
        if (!shared->inbox || shared->steps.empty()) return;
        step = std::move(shared->steps.front());
        shared->steps.pop_front();
      }
      step();
    }
  }

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace orvante
