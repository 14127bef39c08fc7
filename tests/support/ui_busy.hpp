#pragma once

#include <chrono>
#include <future>
#include <thread>

namespace orvante::test {

// Runs `call` on a thread of its own while this, the UI thread, handles no
// event at all, as inside a long handler: true when the call came back
// meanwhile. A worker that waited for the UI thread would time out here.
template <typename F>
bool returns_while_ui_busy(F call) {
  std::promise<void> returned;
  std::future<void> came = returned.get_future();
  std::thread worker([&] {
    call();
    returned.set_value();
  });
  const bool in_time = came.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  worker.join();
  return in_time;
}

}  // namespace orvante::test
