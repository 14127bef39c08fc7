#pragma once

#include <QObject>
#include <QPointer>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace orvante {

// Steps that threads nobody waits for (scans, change notifications) leave for
// the UI thread, without waiting for them to run. Every step travels through
// this inbox's own locked queue, so that ThreadSanitizer, which cannot see
// Qt's own locks, sees the hand-over. Once closed, posts are dropped.
class UiInbox : public QObject {
  Q_OBJECT
 public:
  struct Shared {
    std::mutex lock;
    std::deque<std::function<void()>> steps;
    QPointer<UiInbox> inbox;  // cleared by close
  };

  explicit UiInbox(QObject* parent) : QObject(parent), shared_(std::make_shared<Shared>()) { shared_->inbox = this; }

  // What a thread keeps to post through.
  std::shared_ptr<Shared> shared() const { return shared_; }

  // Any thread. The step runs later on the UI thread, unless closed first.
  static void post(const std::shared_ptr<Shared>& shared, std::function<void()> step) {
    std::lock_guard<std::mutex> hold(shared->lock);
    if (!shared->inbox) return;
    shared->steps.push_back(std::move(step));
    QMetaObject::invokeMethod(shared->inbox.data(), "drain", Qt::QueuedConnection);
  }

  // UI thread: no step posted runs after this.
  void close() {
    std::lock_guard<std::mutex> hold(shared_->lock);
    shared_->inbox = nullptr;
    shared_->steps.clear();
  }

  Q_INVOKABLE void drain() {
    std::deque<std::function<void()>> steps;
    {
      std::lock_guard<std::mutex> hold(shared_->lock);
      if (!shared_->inbox) return;
      steps.swap(shared_->steps);
    }
    for (auto& step : steps) step();
  }

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace orvante
