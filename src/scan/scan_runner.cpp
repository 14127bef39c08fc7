#include "scan/scan_runner.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "scan/folder_scan.hpp"
#include "scan/parallel_walk.hpp"

namespace orvante {

namespace detail {
std::atomic<BeforeFolderWalk> before_folder_walk{nullptr};
}  // namespace detail

namespace {

std::atomic<int> live_threads{0};

// One watch folder's walk, on a thread of its own that nothing joins.
struct FolderJob {
  std::atomic<int64_t> heartbeat{detail::heartbeat_now()};
  bool finished = false;  // under State::lock, like result
  std::vector<detail::Candidate> result;
};

// A folder's walk for one scan: the walk itself, and the folder's last
// finished walk, which stands in when the new one is still under way.
struct WalkFor {
  std::shared_ptr<FolderJob> job;
  std::shared_ptr<FolderJob> earlier;
};

// How long a scan waits for a new walk of a folder whose earlier walk can
// stand in for it: a share that takes seconds to walk then holds back the
// other folders' new pictures by this much at most, and its own new files
// come with the scan after the walk ends.
constexpr std::chrono::milliseconds kFreshWalkWait{250};

}  // namespace

struct ScanRunner::State {
  explicit State(std::chrono::milliseconds p) : patience(p) {}
  const std::chrono::milliseconds patience;
  std::mutex lock;
  std::condition_variable changed;
  std::map<std::string, std::shared_ptr<FolderJob>> walking;  // walks in flight, by folder text
  std::map<std::string, std::shared_ptr<FolderJob>> last;     // the last walk that ended, by folder text
};

namespace {

// The walk of folder for a scan: a new one, which the scan waits for, or for
// a walk already in flight the folder's last finished walk (none before the
// first has ended): a slow share's long walk does not hold back the other
// folders' pictures, and the scan that started the walk takes its result. A
// last walk is taken only while the one in flight still moves: the files of
// a share that stopped answering are not asked about again.
WalkFor walk_of(const std::shared_ptr<ScanRunner::State>& state, const std::string& folder) {
  static const auto nothing = [] {
    auto none = std::make_shared<FolderJob>();
    none->finished = true;
    return none;
  }();
  std::lock_guard<std::mutex> hold(state->lock);
  auto found = state->walking.find(folder);
  if (found != state->walking.end()) {
    auto last = state->last.find(folder);
    const int64_t still = detail::heartbeat_now() - found->second->heartbeat.load(std::memory_order_relaxed);
    if (last != state->last.end() && still < std::chrono::nanoseconds(state->patience).count())
      return {last->second, nullptr};
    return {nothing, nullptr};
  }
  auto earlier = state->last.find(folder);
  auto job = std::make_shared<FolderJob>();
  state->walking.emplace(folder, job);
  ++live_threads;
  std::thread([state, job, folder] {
    if (auto hook = detail::before_folder_walk.load()) hook(folder);
    std::vector<detail::Candidate> found_here =
        detail::walk_folder(detail::ScanWalk::parallel, folder, &job->heartbeat);
    {
      std::lock_guard<std::mutex> hold(state->lock);
      job->result = std::move(found_here);
      job->finished = true;
      state->last[folder] = job;
      auto it = state->walking.find(folder);
      if (it != state->walking.end() && it->second == job) state->walking.erase(it);
    }
    state->changed.notify_all();
    --live_threads;
  }).detach();
  return {job, earlier != state->last.end() ? earlier->second : nullptr};
}

ScanResult run_scan(const std::shared_ptr<ScanRunner::State>& state, const ScanInputs& inputs) {
  FileTime bound{};
  {
    // mktime sets up the time zone behind a lock that the C library keeps
    // to itself; two scans at once take this one as well.
    static std::mutex midnight;
    std::lock_guard<std::mutex> hold(midnight);
    bound = detail::today_bound();
  }
  const int64_t began = detail::heartbeat_now();
  std::vector<WalkFor> jobs;
  jobs.reserve(inputs.folders.size());
  for (const std::string& folder : inputs.folders) jobs.push_back(walk_of(state, folder));

  // Waits while some unfinished walk still moves; one that has stood still
  // for the patience is left out of this result.
  static const std::vector<detail::Candidate> nothing;
  std::vector<const std::vector<detail::Candidate>*> parts(jobs.size(), &nothing);
  {
    const int64_t patience = std::chrono::duration_cast<std::chrono::nanoseconds>(state->patience).count();
    const int64_t fresh_until = began + std::chrono::nanoseconds(kFreshWalkWait).count();
    std::unique_lock<std::mutex> hold(state->lock);
    for (;;) {
      int64_t now = detail::heartbeat_now();
      int64_t next = 0;
      for (const WalkFor& w : jobs) {
        if (w.job->finished) continue;
        int64_t give_up = w.job->heartbeat.load(std::memory_order_relaxed) + patience;
        if (w.earlier) give_up = std::min(give_up, fresh_until);
        if (give_up > now && (next == 0 || give_up < next)) next = give_up;
      }
      if (next == 0) break;
      state->changed.wait_for(hold, std::chrono::nanoseconds(next - now));
    }
    const int64_t now = detail::heartbeat_now();
    for (size_t i = 0; i < jobs.size(); ++i) {
      const WalkFor& w = jobs[i];
      if (w.job->finished) {
        parts[i] = &w.job->result;
      } else if (w.earlier && now - w.job->heartbeat.load(std::memory_order_relaxed) < patience) {
        // Still moving: the earlier walk's files are there to be asked about.
        parts[i] = &w.earlier->result;
      }
    }
  }
  std::vector<fs::path> listed = detail::newest_distinct(parts, inputs.only_today, bound, inputs.last_n);

  ScanResult result;
  result.reserve(listed.size());
  for (fs::path& p : listed) {
    std::error_code ec;
    std::optional<FileTime> t = modification_time(p, ec);  // follows links, as the scan does
    result.push_back({std::move(p), t});
  }
  return result;
}

}  // namespace

ScanRunner::ScanRunner(std::chrono::milliseconds patience) : state_(std::make_shared<State>(patience)) {}

ScanRunner::~ScanRunner() = default;

void ScanRunner::start(const ScanInputs& inputs, Done done) {
  ++live_threads;
  std::thread([state = state_, inputs, done = std::move(done)] {
    done(run_scan(state, inputs));
    --live_threads;
  }).detach();
}

int ScanRunner::threads_running() { return live_threads.load(); }

ScanResult ScanRunner::scan(const ScanInputs& inputs) { return run_scan(state_, inputs); }

}  // namespace orvante
