#pragma once

#include <atomic>
#include <memory>

#include "base/work_seams.hpp"

namespace orvante::test {

// Counts the tasks of one object that have been handed to their threads and
// have not ended: what a test waits on before its folders go, instead of
// the whole pool, which other windows' and tests' tasks keep busy. The
// seams keep the count alive, since a task may outlive the test.
//   test::WorkCount walks;
//   ScanRunner runner(patience, {.work = walks.seams()});
//   ...  wait until walks.running() == 0
class WorkCount {
 public:
  WorkSeams seams() const {
    return {.handed = [count = count_] { ++*count; }, .ended = [count = count_] { --*count; }};
  }
  int running() const { return count_->load(); }

 private:
  std::shared_ptr<std::atomic<int>> count_ = std::make_shared<std::atomic<int>>(0);
};

}  // namespace orvante::test
