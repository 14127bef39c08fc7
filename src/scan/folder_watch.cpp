// Change notifications through inotify. On Windows folder_watch_win32.cpp
// serves the same class; elsewhere the class listens to nothing.
#include "scan/folder_watch.hpp"

#ifndef _WIN32

#include <atomic>
#include <filesystem>

#ifdef __linux__
#include <dirent.h>
#include <linux/magic.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/io_pool.hpp"
#include "base/system_error_text.hpp"
#include "scan/folder_health.hpp"
#include "settings/log.hpp"
#endif

#include "scan/folder_scan.hpp"

namespace orvante {

struct FolderWatch::State {
  std::atomic<bool> stop{false};
  Changed changed;
  BeforeRead before_read;
  std::vector<std::string> folders;
#ifdef __linux__
  // Per listener: see change_stamps.
  struct Coverage {
    std::atomic<uint64_t> generation{0};
    std::atomic<bool> whole{false};
    // Its inotify descriptor (-1 while none), and whether it is taking in
    // notifications read from it but not yet counted.
    std::atomic<int> fd{-1};
    std::atomic<bool> reading{false};
  };
  std::unique_ptr<Coverage[]> coverage;
  int wake = -1;           // an eventfd: readable once the watch is to end
  std::vector<int> ticks;  // per listener, an eventfd: readable when asked to recheck
  std::atomic<int> looks{0};
  std::atomic<int> sets{0};
  ~State() {
    if (wake >= 0) ::close(wake);
    for (int t : ticks)
      if (t >= 0) ::close(t);
  }
#endif
};

#ifdef __linux__

namespace {

// Besides what may bring a picture, what changes the list without one: a
// time set in place, a file written or gone.
constexpr uint32_t kFolderEvents = IN_CREATE | IN_CLOSE_WRITE | IN_MOVED_TO | IN_ATTRIB | IN_MODIFY | IN_DELETE |
                                   IN_MOVED_FROM | IN_ONLYDIR | IN_DONT_FOLLOW;
// The watch folder itself also tells when it goes; it follows a link, as the scan does.
constexpr uint32_t kTopEvents = (kFolderEvents & ~IN_DONT_FOLLOW) | IN_DELETE_SELF | IN_MOVE_SELF;
// Its parent tells when something comes or goes under the watch folder's name.
constexpr uint32_t kParentEvents =
    IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

void signal(int eventfd) {
  uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(eventfd, &one, sizeof one);
}

void drain(int eventfd) {
  uint64_t count = 0;
  [[maybe_unused]] ssize_t n = ::read(eventfd, &count, sizeof count);
}

// Errors the scan reports itself (or passes over in silence, below the top):
// a folder that is gone, no folder, closed to us, or deeper than a path names.
bool scans_own(int error) {
  return error == ENOENT || error == ENOTDIR || error == EACCES || error == ELOOP || error == ENAMETOOLONG;
}

// File systems whose every change is made by this machine's kernel, so
// that inotify hears of it; a network share's or FUSE's remote changes send
// nothing.
bool changes_all_local(const char* dir) {
  struct statfs fs {};
  if (::statfs(dir, &fs) != 0) return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case EXT4_SUPER_MAGIC:  // also ext2 and ext3
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case RAMFS_MAGIC:
    case F2FS_SUPER_MAGIC:
    case 0x2fc12fc1:  // zfs
    case 0xca451a4e:  // bcachefs
      return true;
    default:
      return false;
  }
}

// Every change counted by one clock, so that no two watches give the same number.
std::atomic<uint64_t> changes_counted{0};

std::string why(int error) {
  if (error == ENOSPC) return "the limit of inotify watches (fs.inotify.max_user_watches) is reached";
  if (error == EMFILE)
    return "no inotify instance left (the limit fs.inotify.max_user_instances, or of open files, is reached)";
  return errno_text(error);
}

// One watch folder's listener: its own inotify descriptor, the watches of the
// folder's tree, kept as the tree grows, and one on its parent.
class Listener {
 public:
  Listener(std::shared_ptr<FolderWatch::State> state, std::string folder, unsigned long claim, int tick,
           FolderWatch::State::Coverage& coverage)
      : state_(std::move(state)), folder_(std::move(folder)), claim_(claim), tick_(tick), coverage_(coverage) {}
  ~Listener() {
    coverage_.fd.store(-1);
    if (fd_ >= 0) ::close(fd_);
  }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  void run() {
    const std::filesystem::path path = normal_watch_folder(folder_);
    path_ = path.native();
    const std::filesystem::path parent = path.parent_path();
    if (path.has_filename() && parent != path) {
      parent_ = parent.empty() ? "." : parent.native();
      name_ = path.filename().native();
    }
    open();
    if (look()) ++state_->sets;
    report();
    cover(true);
    ++state_->looks;
    alignas(inotify_event) char buffer[16 * 1024];
    while (!state_->stop.load()) {
      pollfd fds[3] = {{fd_, POLLIN, 0}, {state_->wake, POLLIN, 0}, {tick_, POLLIN, 0}};
      if (::poll(fds, 3, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (state_->stop.load()) return;
      bool changed = false;
      bool again = false;
      if (fds[2].revents & POLLIN) {
        drain(tick_);
        if (fd_ < 0) open();
        again = true;
      }
      bool heard = false;  // of a change in the tree, or of changes lost
      Batch batch;
      if (fd_ >= 0 && (fds[0].revents & POLLIN)) {
        coverage_.reading.store(true);
        if (state_->before_read) state_->before_read(folder_);
        for (;;) {
          ssize_t n = ::read(fd_, buffer, sizeof buffer);
          if (n <= 0) break;
          for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            heard = heard || (e->mask & IN_Q_OVERFLOW) != 0 || dirs_.count(e->wd) != 0;
            changed = take(*e, again, batch) || changed;
          }
        }
      }
      // A folder that came or was replaced may hold pictures already.
      const bool set = again && look();
      if ((changed || set) && !state_->stop.load()) state_->changed(!set && batch.whole());
      report();
      cover(heard || set);
      coverage_.reading.store(false);
      if (set) ++state_->sets;
      if (again) ++state_->looks;
    }
  }

 private:
  void open() {
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) failure(errno, /*top=*/true);
    coverage_.fd.store(fd_);
  }

  // What one read's events told of the pictures: whether all of them are
  // whole (written and closed, or renamed in).
  struct Batch {
    bool begun_other = false;                       // a folder came, or events were lost
    std::vector<std::pair<int, std::string>> open;  // pictures created and not yet closed
    bool whole() const { return !begun_other && open.empty(); }
    void opened(int wd, std::string name) { open.emplace_back(wd, std::move(name)); }
    void closed(int wd, std::string_view name) {
      std::erase_if(open, [&](const auto& o) { return o.first == wd && o.second == name; });
    }
  };

  // Whether the event may bring a picture; watches a folder that came in.
  // Sets `again` when the watch folder's path may name another folder now.
  bool take(const inotify_event& e, bool& again, Batch& batch) {
    if (e.mask & IN_Q_OVERFLOW) {
      again = true;  // events were lost, perhaps the folder's own: look again
      batch.begun_other = true;
      return true;
    }
    if (e.wd == parent_wd_) {
      if (e.mask & IN_IGNORED) parent_wd_ = -1;
      if (e.mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) again = true;
      if (e.len > 0 && name_ == e.name) again = true;
      if (!dirs_.count(e.wd)) return false;
    }
    if (e.wd == top_wd_ && (e.mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT))) again = true;
    if (e.mask & IN_IGNORED) {
      dirs_.erase(e.wd);
      if (e.wd == top_wd_) top_wd_ = -1;
      return false;
    }
    if (e.len == 0) return false;
    std::string_view name(e.name);
    if (e.mask & IN_ISDIR) {
      if (!(e.mask & (IN_CREATE | IN_MOVED_TO))) return false;
      auto parent = dirs_.find(e.wd);
      if (parent != dirs_.end()) add_tree(parent->second + "/" + std::string(name), false);
      batch.begun_other = true;
      return true;
    }
    if (!(e.mask & (IN_CREATE | IN_CLOSE_WRITE | IN_MOVED_TO)) || !has_image_extension(std::string(name))) return false;
    if (e.mask & IN_CREATE)
      batch.opened(e.wd, std::string(name));
    else
      batch.closed(e.wd, name);
    return true;
  }

  // Looks at what the watch folder's path names now and watches it anew when
  // that is another folder than the one watched (or none was). True when
  // the watches were set.
  bool look() {
    if (fd_ < 0) return false;
    watch_parent();
    struct stat st {};
    if (::stat(path_.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      // Gone or moved away: the old watches would follow the old folder.
      drop_tree();
      failure_ = {};
      return false;
    }
    if (top_wd_ >= 0 && st.st_dev == dev_ && st.st_ino == ino_) return false;
    drop_tree();
    failure_ = {};
    top_wd_ = add_tree(path_, true);
    if (top_wd_ < 0) return false;
    dev_ = st.st_dev;
    ino_ = st.st_ino;
    return true;
  }

  // One watch, on whatever the parent's path names now; none while it is
  // missing (the rechecks look for it).
  void watch_parent() {
    if (parent_.empty()) return;
    const int wd = ::inotify_add_watch(fd_, parent_.c_str(), kParentEvents | IN_MASK_ADD);
    if (wd == parent_wd_) return;
    if (parent_wd_ >= 0 && !dirs_.count(parent_wd_)) ::inotify_rm_watch(fd_, parent_wd_);
    parent_wd_ = wd;
  }

  void drop_tree() {
    for (const auto& [wd, dir] : dirs_)
      if (wd != parent_wd_) ::inotify_rm_watch(fd_, wd);
    dirs_.clear();
    top_wd_ = -1;
    all_local_ = true;
  }

  // Counts a change (a new number first, so that no walk begun before it
  // can match), then says whether the watches cover the tree.
  void cover(bool changed) {
    if (changed) coverage_.generation.store(++changes_counted);
    coverage_.whole.store(!state_->stop.load() && fd_ >= 0 && top_wd_ >= 0 && failure_.error == 0 && all_local_);
  }

  // Watches a folder and every folder below it, not through links. The top
  // folder's watch, or -1 when it cannot be watched.
  int add_tree(const std::string& dir, bool top) {
    if (state_->stop.load()) return -1;
    // IN_MASK_ADD: the folder may be the parent's (a link to it), whose events stay.
    const int wd = ::inotify_add_watch(fd_, dir.c_str(), (top ? kTopEvents : kFolderEvents) | IN_MASK_ADD);
    if (wd < 0) {
      failure(errno, top);
      return -1;
    }
    dirs_[wd] = dir;
    if (!changes_all_local(dir.c_str())) all_local_ = false;
    DIR* d = ::opendir(dir.c_str());
    if (!d) return wd;
    std::vector<std::string> subdirs;
    while (const dirent* e = ::readdir(d)) {  // NOLINT(concurrency-mt-unsafe): this stream is ours alone
      const char* n = e->d_name;
      if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0'))) continue;
      if (e->d_type == DT_DIR || e->d_type == DT_UNKNOWN) subdirs.emplace_back(n);
    }
    ::closedir(d);
    // A file that is no folder fails IN_ONLYDIR and is passed over.
    for (const std::string& s : subdirs) add_tree(dir + "/" + s, false);
    return wd;
  }

  void failure(int error, bool top) {
    if (scans_own(error)) return;
    if (failure_.error == 0) failure_.error = error;
    failure_.top = failure_.top || top;
  }

  // Tells the folder's health how its notifications stand and logs a failure
  // once, when it begins: not at every recheck that finds it unchanged.
  void report() {
    std::string reason;
    const bool partial = failure_.error != 0 && !failure_.top;
    if (failure_.error != 0) {
      reason = partial
                   ? "change notifications for only " + std::to_string(dirs_.size()) +
                         " of its folders: " + why(failure_.error) + "; new pictures in the others wait for the refresh"
                   : "no change notifications: " + why(failure_.error) + "; new pictures wait for the refresh";
    }
    if (reason == reported_) return;
    reported_ = reason;
    const int logged = failure_.error == 0 ? 0 : (partial ? -failure_.error : failure_.error);
    if (logged != 0 && logged != logged_ && !state_->stop.load())
      log("folder watch error for " + folder_ + ": " + reason);
    logged_ = logged;
    folder_health_board().watch_state(folder_, claim_, partial, reason);
  }

  struct Failure {
    int error = 0;     // the first that counts, errno
    bool top = false;  // the watch folder itself has no watch
  };

  std::shared_ptr<FolderWatch::State> state_;
  std::string folder_;  // as configured: the health's and the log's name for it
  unsigned long claim_;
  int tick_;
  FolderWatch::State::Coverage& coverage_;
  bool all_local_ = true;  // every folder watched is on a local file system
  std::string path_;       // the folder in the platform's normal form
  std::string parent_;     // and its parent folder, with the watch folder's name in it
  std::string name_;
  int fd_ = -1;
  int top_wd_ = -1;
  int parent_wd_ = -1;
  dev_t dev_ = 0;  // the folder the watches were set on
  ino_t ino_ = 0;
  std::unordered_map<int, std::string> dirs_;
  Failure failure_;
  std::string reported_;
  int logged_ = 0;  // the failure last logged: errno, negative for a part of the tree
};

}  // namespace

FolderWatch::FolderWatch(const std::vector<std::string>& folders, Changed changed, const BeforeRead& before_read)
    : folders_(folders), state_(std::make_shared<State>()) {
  state_->changed = std::move(changed);
  state_->before_read = before_read;
  state_->folders = folders_;
  state_->coverage = std::make_unique<State::Coverage[]>(folders_.size());
  state_->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  int error = state_->wake < 0 ? errno : 0;
  for (size_t i = 0; i < folders_.size() && error == 0; ++i) {
    state_->ticks.push_back(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (state_->ticks.back() < 0) error = errno;
  }
  FolderHealthBoard& board = folder_health_board();
  for (size_t i = 0; i < folders_.size(); ++i) {
    const std::string& folder = folders_[i];
    if (folder.empty() || folder.find('\0') != std::string::npos) continue;
    const unsigned long claim = board.claim_watch(folder);
    claims_.push_back(claim);
    if (error != 0) {
      // No notifications at all: the ticks alone.
      const std::string reason = "no change notifications: " + why(error) + "; new pictures wait for the refresh";
      log("folder watch error for " + folder + ": " + reason);
      board.watch_state(folder, claim, false, reason);
      continue;
    }
    io_pool::run([state = state_, folder, claim, tick = state_->ticks[i], i] {
      try {
        Listener(state, folder, claim, tick, state->coverage[i]).run();
      } catch (...) {
        // A folder text that names no path: nothing to listen to.
      }
    });
  }
}

FolderWatch::~FolderWatch() {
  state_->stop.store(true);
  if (state_->wake >= 0) signal(state_->wake);
  FolderHealthBoard& board = folder_health_board();
  size_t k = 0;
  for (const std::string& folder : folders_) {
    if (folder.empty() || folder.find('\0') != std::string::npos) continue;
    board.release_watch(folder, claims_[k++]);
  }
}

void FolderWatch::recheck() {
  if (state_->stop.load()) return;
  for (int tick : state_->ticks)
    if (tick >= 0) signal(tick);
}

FolderWatch::Activity FolderWatch::activity() const { return {state_->looks.load(), state_->sets.load(), 0, 0}; }

FolderWatch::ChangeStamps FolderWatch::change_stamps() const {
  return [state = state_](const std::string& folder) -> std::optional<uint64_t> {
    if (state->stop.load()) return std::nullopt;
    for (size_t i = 0; i < state->folders.size(); ++i) {
      if (state->folders[i] != folder) continue;
      State::Coverage& c = state->coverage[i];
      // A change made just now is in the descriptor's queue, or being
      // counted once read from it: either way not in the number yet. Looked
      // at in this order, a listener found idle has counted what it read.
      const int fd = c.fd.load();
      pollfd pending{fd, POLLIN, 0};
      if (fd < 0 || ::poll(&pending, 1, 0) != 0 || c.reading.load()) return std::nullopt;
      // The number next: read after it, a whole coverage includes it.
      const uint64_t generation = c.generation.load();
      if (!c.whole.load()) return std::nullopt;
      return generation;
    }
    return std::nullopt;
  };
}

#else  // neither Linux nor Windows: the ticks alone

FolderWatch::FolderWatch(const std::vector<std::string>& folders, Changed changed, const BeforeRead&)
    : folders_(folders), state_(std::make_shared<State>()) {
  state_->changed = std::move(changed);
}

FolderWatch::~FolderWatch() { state_->stop.store(true); }

void FolderWatch::recheck() {}

#endif

#ifndef __linux__
// Nothing here says which file systems' notifications can be relied on.
FolderWatch::ChangeStamps FolderWatch::change_stamps() const {
  return [](const std::string&) -> std::optional<uint64_t> { return std::nullopt; };
}
#endif

}  // namespace orvante

#else  // _WIN32

namespace orvante {

// Nothing here says which file systems' notifications can be relied on.
FolderWatch::ChangeStamps FolderWatch::change_stamps() const {
  return [](const std::string&) -> std::optional<uint64_t> { return std::nullopt; };
}

}  // namespace orvante

#endif  // !_WIN32
