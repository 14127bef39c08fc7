#pragma once

#include <functional>

namespace orvante {

// What a test hands an object whose tasks run on threads that nobody waits
// for (a share may hold them), to learn when none of its tasks still runs:
// `handed` is told as a task is given to its thread, on the thread that
// gives it, which may hold a lock meanwhile (it must not wait); `ended` on
// the task's own thread once the task touches nothing more. Counted from
// the hand-over, a task that waits for a free thread counts as running.
// Either may be empty; the program hands none.
struct WorkSeams {
  std::function<void()> handed = {};
  std::function<void()> ended = {};

  void tell_handed() const {
    if (handed) handed();
  }
  void tell_ended() const {
    if (ended) ended();
  }
};

}  // namespace orvante
