#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace orvante::test {

// Holds the calls that one of the program's seams makes until released, as a
// share that stops answering holds the thread that asks it. Only the calls
// that `picks` chooses count (all when it is empty): `caught` counts them,
// and they wait while the hold is on. The seam keeps the hold's state alive,
// since a thread it holds may outlive the test; destroying the hold lets
// every held call go on, and every later one.
//   test::SeamHold<fs::path> held([](const fs::path& p) { return p.filename() == "x.jpg"; });
//   ScanSeams seams{.time_read = held.seam()};
template <typename Arg>
class SeamHold {
 public:
  using Picks = std::function<bool(const Arg&)>;
  explicit SeamHold(Picks picks = {}, bool holding = true) : state_(std::make_shared<State>()) {
    state_->picks = std::move(picks);
    state_->held = holding;
  }
  ~SeamHold() { set(false); }
  SeamHold(const SeamHold&) = delete;
  SeamHold& operator=(const SeamHold&) = delete;

  // false lets the held calls go on, and every later one; true holds again.
  void set(bool holding) const {
    {
      std::lock_guard<std::mutex> hold(state_->lock);
      state_->held = holding;
    }
    state_->released.notify_all();
  }
  int caught() const { return state_->caught.load(); }

  std::function<void(const Arg&)> seam() const {
    return [state = state_](const Arg& argument) {
      if (state->picks && !state->picks(argument)) return;
      ++state->caught;
      std::unique_lock<std::mutex> hold(state->lock);
      state->released.wait(hold, [&] { return !state->held; });
    };
  }

 private:
  struct State {
    Picks picks;
    std::atomic<int> caught{0};
    std::mutex lock;
    std::condition_variable released;
    bool held = true;
  };
  std::shared_ptr<State> state_;
};

}  // namespace orvante::test
