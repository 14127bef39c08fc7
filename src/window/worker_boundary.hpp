#pragma once

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "settings/log.hpp"
#include "window/ui_handover.hpp"

namespace orvante {

// A count that the UI thread raises whenever what it shows is replaced (a new
// list, a new render), so that work asked for earlier can tell it is stale.
// Copies share the one count: a worker holds its own copy, never the window.
class Generation {
 public:
  // UI thread: the new generation.
  int raise() { return value_->fetch_add(1) + 1; }
  // Any thread.
  int current() const { return value_->load(); }
  bool is_current(int gen) const { return gen == value_->load(); }

 private:
  std::shared_ptr<std::atomic<int>> value_ = std::make_shared<std::atomic<int>>(0);
};

// The one way a worker's result reaches the widgets: a look at the UI's state
// on the UI thread, the pixel work on the worker, the result applied on the
// UI thread; each UI step only while the generation the work was asked for is
// still the current one. A boundary is copied into the worker's callback: it
// holds the hand-over's state and the generation, not the window.
class WorkerBoundary {
 public:
  // `lead` starts the log line of a step that fails ("... error: ").
  WorkerBoundary(UiHandover& handover, Generation generation, int gen, std::string lead)
      : handover_(handover.share()), generation_(std::move(generation)), gen_(gen), lead_(std::move(lead)) {}

  // Any thread: no newer generation has replaced this work's.
  bool current() const { return generation_.is_current(gen_); }

  // Worker. `look` runs on the UI thread and returns what the work needs of
  // the UI's state, or nothing when there is nothing to do; `work` runs on
  // the worker with it and returns the step to apply on the UI thread, or
  // nothing. Both UI steps are passed over once the generation has moved on;
  // a failing step is logged under the lead and ends the crossing.
  template <typename Look, typename Work>
  void cross(Look look, Work work) const {
    if (!current()) return;  // dropped before any work
    try {
      using Seen = typename std::invoke_result_t<Look>::value_type;
      std::optional<Seen> seen;
      // The steps wait for the UI thread here: what they refer to on this
      // stack outlives them (a closed hand-over never runs a queued step).
      if (!UiHandover::run(handover_, [&] {
            if (current()) seen = look();
          }))
        return;
      if (!seen || !current()) return;
      std::optional<std::function<void()>> apply = work(*seen);
      if (!apply || !*apply) return;
      UiHandover::run(handover_, [&] {
        // Tested again: between the two steps the UI thread may have moved on.
        if (current()) (*apply)();
      });
    } catch (const std::exception& e) {
      log(lead_ + e.what());
    }
  }

  int generation() const { return gen_; }

 private:
  UiHandover::Shared handover_;
  Generation generation_;
  int gen_;
  std::string lead_;
};

}  // namespace orvante
