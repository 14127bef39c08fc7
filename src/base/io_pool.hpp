#pragma once

#include <chrono>
#include <functional>

namespace orvante {

// The threads for file input and output that a share may hold for as long
// as it hangs: folder walks, attribute reads, picture facts, the set-up of
// change notifications. A task never waits for a thread: when none is idle,
// one more starts, so a share that stopped answering holds only the tasks
// inside it. Nothing joins these threads, not even at the process's end;
// the pool itself is never destroyed, so a thread still caught in a share
// then finds it intact.
namespace io_pool {

// Runs task on a pool thread and returns at once. A task's exception is
// logged nowhere: each task catches what it reports.
void run(std::function<void()> task);

// An idle thread ends after waiting this long for a task.
inline constexpr std::chrono::seconds kIdleEnd{10};

// The pool's threads now, and those of them running a task (tests).
int threads();
int busy();

}  // namespace io_pool
}  // namespace orvante
