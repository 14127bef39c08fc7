// Makes the next files on worker threads while the current one waits for
// its moment, so that the slow part (encoding a large picture) does not
// set the pace.
#pragma once

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace orvante_sim {

class MakeAhead {
 public:
  using Maker = std::function<std::string(long long seq)>;

  // `limit`: number of files in all (0: no end). At most `depth` files are
  // made ahead of the one last taken.
  MakeAhead(Maker make, int jobs, int depth, long long limit, const std::atomic<bool>& stop);
  ~MakeAhead();
  MakeAhead(const MakeAhead&) = delete;
  MakeAhead& operator=(const MakeAhead&) = delete;

  // The bytes of file `seq`, waiting for them; nothing when stopped.
  // Rethrows what the maker threw. Files must be taken in order.
  std::optional<std::string> take(long long seq);

 private:
  struct Result {
    std::string bytes;
    std::exception_ptr error;
  };
  void run(long long first, long long step);
  bool stopping() const { return quit_ || stop_.load(); }

  Maker make_;
  const int depth_;
  const long long limit_;
  const std::atomic<bool>& stop_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<long long, Result> ready_;
  long long next_to_take_ = 0;
  bool quit_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace orvante_sim
