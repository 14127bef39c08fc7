#pragma once

#include <filesystem>
#include <mutex>

#include "pipeline/sharp_source.hpp"
#include "support/platform.hpp"

namespace orvante::test {

// Puts a FIFO under the name of the first picture whose zoom decode has read
// its header: a reader that opens that name again waits in open for a
// writer, as after a swap between a check by name and a reopen by name.
struct FifoSwap {
  FifoSwap() { detail::before_sharp_pixels = &swap; }
  ~FifoSwap() {
    detail::before_sharp_pixels = nullptr;
    release();
    std::lock_guard<std::mutex> hold(lock);
    fifo.clear();
  }
  FifoSwap(const FifoSwap&) = delete;
  FifoSwap& operator=(const FifoSwap&) = delete;

  // Lets a reader caught in the FIFO's open go on.
  static void release() {
    std::lock_guard<std::mutex> hold(lock);
    if (!fifo.empty()) release_fifo(fifo);
  }
  static bool swapped() {
    std::lock_guard<std::mutex> hold(lock);
    return !fifo.empty();
  }

 private:
  static void swap(const std::filesystem::path& src) {
    if (swapped()) return;
    std::filesystem::path aside = src;
    aside += ".fifo";
    if (!make_fifo(aside)) return;
    std::filesystem::rename(aside, src);
    std::lock_guard<std::mutex> hold(lock);
    fifo = src;
  }
  static inline std::mutex lock;
  static inline std::filesystem::path fifo;
};

}  // namespace orvante::test
