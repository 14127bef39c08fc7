#include "scan/scan_runner.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>

#include "base/io_pool.hpp"
#include "scan/folder_scan.hpp"
#include "scan/parallel_walk.hpp"

namespace orvante {

namespace {

// One walk of a watch folder, on a thread of the input pool: the
// listing, the attributes and the canonical paths of its newest files, all
// read under its heartbeat.
struct FolderJob {
  std::atomic<int64_t> heartbeat{0};  // 0 until its first read answers
  // Under State::lock:
  int64_t started = 0;               // 0 while it waits for the walk before it
  std::shared_ptr<FolderJob> after;  // that walk
  int last_n = 0;                    // how far its canonical paths reach
  std::optional<uint64_t> stamp;     // the folder's change number as it began
  bool finished = false;
  detail::ScannedFolder result;
  // The last walk's on the way in, its own on the way out: its walk's alone meanwhile.
  detail::LinkKeys links;
};

// A folder's walks: at most one in flight, and one to follow it for the
// scans that came after the one in flight began and so may have missed what
// they were asked for.
struct FolderWalks {
  std::shared_ptr<FolderJob> running;
  std::shared_ptr<FolderJob> next;
  std::shared_ptr<FolderJob> last;  // the last one that ended
};

// How long a scan waits for its walk of a folder whose last walk can stand
// in for it: a share that takes seconds to walk then holds back the other
// folders' new pictures by this much at most, and its own new files come
// with the scan after the walk ends.
constexpr std::chrono::milliseconds kFreshWalkWait{250};
// A walk counts as moving, for its last walk to stand in, while its last
// answer is no older than this.
constexpr std::chrono::milliseconds kMovingWithin{50};

}  // namespace

struct ScanRunner::State {
  State(std::chrono::milliseconds p, ScanSeams s) : patience(p), seams(std::move(s)) {}
  const std::chrono::milliseconds patience;
  const ScanSeams seams;
  std::mutex lock;
  std::condition_variable changed;
  std::map<std::string, FolderWalks> folders;  // by folder text
  bool closed = false;                         // the runner is gone: no walk is started any more
  ScanRunner::ChangeStamps stamps;
};

namespace {

using StatePtr = std::shared_ptr<ScanRunner::State>;

// Under State::lock. A walk that waits for the one before it lives by that one.
const FolderJob& acting(const FolderJob& job) { return job.started == 0 && job.after ? *job.after : job; }
// The last sign of life: the walk's start or its last answer.
int64_t last_sign(const FolderJob& job) {
  const FolderJob& j = acting(job);
  return std::max(j.started, j.heartbeat.load(std::memory_order_relaxed));
}
// The time of its last answer, 0 before the first: a walk stuck in its very
// first open has not moved.
int64_t last_beat(const FolderJob& job) { return acting(job).heartbeat.load(std::memory_order_relaxed); }

void launch(const StatePtr& state, const std::string& folder, const std::shared_ptr<FolderJob>& job) {
  job->started = detail::heartbeat_now();
  job->after.reset();
  if (state->stamps) job->stamp = state->stamps(folder);
  if (const std::shared_ptr<FolderJob>& last = state->folders[folder].last) job->links = std::move(last->links);
  state->seams.work.tell_handed();
  io_pool::run([state, job, folder, last_n = job->last_n] {
    detail::ScannedFolder found = detail::scan_folder(folder, last_n, &job->heartbeat, &job->links, &state->seams);
    {
      std::lock_guard<std::mutex> hold(state->lock);
      job->result = std::move(found);
      job->finished = true;
      FolderWalks& walks = state->folders[folder];
      walks.last = job;
      walks.running = std::move(walks.next);
      if (walks.running && !state->closed) launch(state, folder, walks.running);
    }
    state->changed.notify_all();
    state->seams.work.tell_ended();
  });
}

// Under State::lock. Whether the folder's last walk gives what a walk now
// would: nothing has changed below it since it began, as its notifications
// tell, it reached as far as last_n needs, and the backstop has not come.
bool unchanged_since(const StatePtr& state, const std::string& folder, const std::shared_ptr<FolderJob>& last,
                     int last_n) {
  if (!last || !last->stamp || last->result.links_out || !state->stamps) return false;
  if (detail::stop_count_of(last->last_n) < detail::stop_count_of(last_n)) return false;
  if (detail::heartbeat_now() - last->started >= std::chrono::nanoseconds(ScanRunner::kBackstop).count()) return false;
  return state->stamps(folder) == last->stamp;
}

// Under State::lock. The walk of folder that a scan asked for now waits
// for: a new one, or when one is in flight, the one to follow it.
std::shared_ptr<FolderJob> walk_for(const StatePtr& state, const std::string& folder, int last_n, bool tick) {
  FolderWalks& walks = state->folders[folder];
  if (tick && !walks.running && unchanged_since(state, folder, walks.last, last_n)) return walks.last;
  if (!walks.running) {
    walks.running = std::make_shared<FolderJob>();
    walks.running->last_n = last_n;
    launch(state, folder, walks.running);
    return walks.running;
  }
  if (!walks.next) {
    walks.next = std::make_shared<FolderJob>();
    walks.next->after = walks.running;
  }
  walks.next->last_n = std::max(walks.next->last_n, last_n);
  return walks.next;
}

ScanResult run_scan(const StatePtr& state, const ScanInputs& inputs, bool tick) {
  const FileTime bound = detail::today_bound();
  const int64_t patience = std::chrono::duration_cast<std::chrono::nanoseconds>(state->patience).count();
  const int64_t fresh_until = detail::heartbeat_now() + std::chrono::nanoseconds(kFreshWalkWait).count();
  static const std::vector<detail::KeyedCandidate> nothing;
  std::vector<const std::vector<detail::KeyedCandidate>*> parts(inputs.folders.size(), &nothing);
  std::unique_lock<std::mutex> hold(state->lock);
  std::map<std::string, std::shared_ptr<FolderJob>> jobs;  // a folder given twice is walked once
  std::map<std::string, bool> started_here;                // a new walk, not one to follow another
  for (const std::string& folder : inputs.folders) {
    if (jobs.count(folder)) continue;
    jobs.emplace(folder, walk_for(state, folder, inputs.last_n, tick));
    started_here[folder] = jobs[folder]->started != 0;
  }
  if (state->seams.scan_asked) state->seams.scan_asked();

  // What each folder's part is read from, once decided: its own walk when it
  // ends. Once that walk has had kFreshWalkWait (from this scan's start, or
  // from the walk's own start when it followed another), the folder's last
  // walk stands in while the own one still moves, that is, has answered
  // within kMovingWithin (a share that stopped answering mid-walk is not
  // stood in for, so that its files are not asked about again); with no last
  // walk, a walk that another scan's walk held up leaves the folder out, as
  // one whose first walk is under way. Nothing once the walk has been silent
  // for the patience.
  const int64_t fresh_wait = std::chrono::nanoseconds(kFreshWalkWait).count();
  const int64_t moving_within = std::chrono::nanoseconds(kMovingWithin).count();
  std::map<std::string, std::shared_ptr<FolderJob>> taken;
  std::map<std::string, bool> decided;
  for (;;) {
    const int64_t now = detail::heartbeat_now();
    int64_t next = 0;
    for (const auto& [folder, job] : jobs) {
      if (decided[folder]) continue;
      const int64_t sign = last_sign(*job);
      const int64_t beat = last_beat(*job);
      const std::shared_ptr<FolderJob> earlier = state->folders[folder].last;
      const int64_t fresh = std::max(fresh_until, job->started != 0 ? job->started + fresh_wait : 0);
      const bool stand_in = earlier && beat != 0 && now >= fresh && now - beat < moving_within;
      const bool left_out = now - sign >= patience || (!earlier && !started_here[folder] && now >= fresh);
      if (job->finished || stand_in || left_out) {
        decided[folder] = true;
        if (job->finished)
          taken[folder] = job;
        else if (stand_in)
          taken[folder] = earlier;  // its files as read when it ran
        continue;
      }
      int64_t wake = sign + patience;
      if (now < fresh)
        wake = std::min(wake, fresh);
      else if (earlier && beat != 0)
        wake = std::min(wake, now + moving_within);
      if (next == 0 || wake < next) next = wake;
    }
    if (next == 0) break;
    state->changed.wait_for(hold, std::chrono::nanoseconds(std::max<int64_t>(next - now, 0)));
  }
  // `taken` keeps the parts alive: a finished walk's result is never written again.
  for (size_t i = 0; i < inputs.folders.size(); ++i)
    if (const auto& from = taken[inputs.folders[i]]) parts[i] = &from->result.newest;
  hold.unlock();

  ScanResult result;
  for (const detail::KeyedCandidate* c : detail::newest_keyed(parts, inputs.only_today, bound, inputs.last_n))
    result.push_back({fs::path(c->path), c->mtime});
  return result;
}

}  // namespace

ScanRunner::ScanRunner(std::chrono::milliseconds patience, ScanSeams seams)
    : state_(std::make_shared<State>(patience, std::move(seams))) {}

ScanRunner::~ScanRunner() {
  std::lock_guard<std::mutex> hold(state_->lock);
  state_->closed = true;
}

void ScanRunner::start(const ScanInputs& inputs, Done done, bool tick) {
  state_->seams.work.tell_handed();
  io_pool::run([state = state_, inputs, done = std::move(done), tick] {
    done(run_scan(state, inputs, tick));
    state->seams.work.tell_ended();
  });
}

ScanResult ScanRunner::scan(const ScanInputs& inputs, bool tick) { return run_scan(state_, inputs, tick); }

void ScanRunner::follow(ChangeStamps stamps) {
  std::lock_guard<std::mutex> hold(state_->lock);
  state_->stamps = std::move(stamps);
}

}  // namespace orvante
