/*
 * Spreads a numbered series of jobs over threads and hands the results out in order. Worker k
 * makes numbers k, k + jobs, k + 2 * jobs and so on, so none is made twice. Results wait in
 * ready_, guarded by mutex_, until take() removes them; that also moves next_to_take_ on and lets
 * held-back workers continue.
 */
#include "make_ahead.hpp"

#include <chrono>

namespace orvante_sim {

namespace {
// The stop flag is set by a signal handler, which cannot notify a condition
// variable: waits wake up this often to look at it.
constexpr auto kPoll = std::chrono::milliseconds(50);
}  // namespace

MakeAhead::MakeAhead(Maker make, int jobs, int depth, long long limit, const std::atomic<bool>& stop)
    : make_(std::move(make)), depth_(depth), limit_(limit), stop_(stop) {
  for (int k = 0; k < jobs; ++k) threads_.emplace_back([this, k, jobs] { run(k, jobs); });
}

MakeAhead::~MakeAhead() {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  changed_.notify_all();
  for (auto& t : threads_) t.join();
}

void MakeAhead::run(long long first, long long step) {
  for (long long seq = first; limit_ == 0 || seq < limit_; seq += step) {
    {
      // With a depth of 3 and nothing taken yet, files 0 to 2 are made and 3 waits for take(0).
      std::unique_lock lock(mutex_);
      while (!stopping() && seq >= next_to_take_ + depth_) changed_.wait_for(lock, kPoll);
      if (stopping()) return;
    }
    Result r;
    try {
      // Runs without the lock, so `make_` may be called from several threads at once.
      r.bytes = make_(seq);
    } catch (...) {
      // An exception leaving a thread would end the program, so it is kept for take() to rethrow.
      r.error = std::current_exception();
    }
    {
      std::lock_guard lock(mutex_);
      ready_.emplace(seq, std::move(r));
    }
    changed_.notify_all();
  }
}

std::optional<std::string> MakeAhead::take(long long seq) {
  std::unique_lock lock(mutex_);
  std::map<long long, Result>::iterator it;
  while ((it = ready_.find(seq)) == ready_.end()) {
    if (stopping()) return std::nullopt;
    changed_.wait_for(lock, kPoll);
  }
  Result r = std::move(it->second);
  ready_.erase(it);
  next_to_take_ = seq + 1;
  lock.unlock();
  changed_.notify_all();
  if (r.error) std::rethrow_exception(r.error);
  return std::move(r.bytes);
}

}  // namespace orvante_sim
