#pragma once

#include <filesystem>
#include <memory>
#include <mutex>

#include "pipeline/sharp_source.hpp"
#include "support/platform.hpp"

namespace orvante::test {

// Puts a FIFO under the name of the first picture whose zoom decode has read
// its header (given as the decode's BeforeSharpPixels): a reader that opens
// that name again waits in open for a writer, as after a swap between a
// check by name and a reopen by name.
class FifoSwap {
 public:
  FifoSwap() = default;
  ~FifoSwap() { release(); }
  FifoSwap(const FifoSwap&) = delete;
  FifoSwap& operator=(const FifoSwap&) = delete;

  BeforeSharpPixels seam() const {
    return [state = state_](const std::filesystem::path& src) {
      std::lock_guard<std::mutex> hold(state->lock);
      if (!state->fifo.empty()) return;
      std::filesystem::path aside = src;
      aside += ".fifo";
      if (!make_fifo(aside)) return;
      std::filesystem::rename(aside, src);
      state->fifo = src;
    };
  }
  // Lets a reader caught in the FIFO's open go on; any thread.
  void release() const {
    std::lock_guard<std::mutex> hold(state_->lock);
    if (!state_->fifo.empty()) release_fifo(state_->fifo);
  }
  bool swapped() const {
    std::lock_guard<std::mutex> hold(state_->lock);
    return !state_->fifo.empty();
  }

 private:
  struct State {
    std::mutex lock;
    std::filesystem::path fifo;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace orvante::test
