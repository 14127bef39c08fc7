#pragma once

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "settings/log.hpp"
#include "window/ui_inbox.hpp"

namespace orvante {

// A count that the UI thread raises whenever what it shows is replaced (a new
// list, a new render, a new selection), so that work asked for earlier can
// tell it is stale. Copies share the one count: a worker holds its own copy,
// never the window.
class Generation {
 public:
  // UI thread: the new generation.
  int raise() { return value_->fetch_add(1) + 1; }
  // Any thread.
  int current() const { return value_->load(); }
  bool is_current(int gen) const { return gen == value_->load(); }
  // The test a worker runs, maybe after the raiser is gone: whether gen
  // still stands.
  std::function<bool()> still(int gen) const {
    return [live = *this, gen] { return live.is_current(gen); };
  }

 private:
  std::shared_ptr<std::atomic<int>> value_ = std::make_shared<std::atomic<int>>(0);
};

// The one way a worker's result reaches the widgets: the request carries
// what the work needs, the work runs on the worker, and its result is posted
// to the UI thread, never waited for; it is applied only while the
// generation the work was asked for is still the current one and the inbox
// stands. A boundary is copied into the worker's callback: it holds the
// inbox's shared part and the generation, not the window.
class WorkerBoundary {
 public:
  // `lead` starts the log line of a step that fails ("... error: ").
  WorkerBoundary(const UiInbox& inbox, Generation generation, int gen, std::string lead)
      : inbox_(inbox.shared()), generation_(std::move(generation)), gen_(gen), lead_(std::move(lead)) {}

  // Any thread: no newer generation has replaced this work's.
  bool current() const { return generation_.is_current(gen_); }

  // Worker. `work` returns the step to apply on the UI thread, or nothing;
  // it is passed over once the generation has moved on or the inbox closed. The call returns as
  // soon as the step is posted. A failing step, on either side, is logged
  // under the lead.
  template <typename Work>
  void cross(Work work) const {
    // Dropped before any work: the window may have gone with what the work
    // would read.
    if (!current() || !UiInbox::open(inbox_)) return;
    std::optional<std::function<void()>> apply;
    try {
      apply = work();
    } catch (const std::exception& e) {
      log(lead_ + e.what());
      return;
    }
    if (!apply || !*apply || !current()) return;
    UiInbox::post(inbox_, [generation = generation_, gen = gen_, lead = lead_, apply = std::move(*apply)] {
      // Tested again on the UI thread: it may have moved on since the post.
      if (!generation.is_current(gen)) return;
      try {
        apply();
      } catch (const std::exception& e) {
        log(lead + e.what());
      }
    });
  }

  int generation() const { return gen_; }

 private:
  std::shared_ptr<UiInbox::Shared> inbox_;
  Generation generation_;
  int gen_;
  std::string lead_;
};

}  // namespace orvante
