// Change notifications through inotify. On Windows folder_watch_win32.cpp
// serves the same class; elsewhere the class listens to nothing.
#include "scan/folder_watch.hpp"

#ifndef _WIN32

#include <atomic>
#include <filesystem>
#include <thread>

#ifdef __linux__
#include <dirent.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <unordered_map>
#endif

#include "scan/folder_scan.hpp"

namespace orvante {

struct FolderWatch::State {
  std::atomic<bool> stop{false};
  Changed changed;
#ifdef __linux__
  int wake = -1;  // an eventfd: readable once the watch is to end
  ~State() {
    if (wake >= 0) ::close(wake);
  }
#endif
};

#ifdef __linux__

namespace {

constexpr uint32_t kFolderEvents = IN_CREATE | IN_CLOSE_WRITE | IN_MOVED_TO | IN_ONLYDIR | IN_DONT_FOLLOW;

// One watch folder's listener: its own inotify descriptor and its folders'
// watches, kept as the tree grows.
class Listener {
 public:
  explicit Listener(std::shared_ptr<FolderWatch::State> state) : state_(std::move(state)) {}
  ~Listener() {
    if (fd_ >= 0) ::close(fd_);
  }

  void run(const std::string& folder) {
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) return;
    // The watch folder itself follows a link, as the scan does.
    if (!add_tree(normal_watch_folder(folder).native(), /*follow=*/true)) return;
    alignas(inotify_event) char buffer[16 * 1024];
    while (!state_->stop.load()) {
      pollfd fds[2] = {{fd_, POLLIN, 0}, {state_->wake, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (state_->stop.load()) return;
      bool changed = false;
      for (;;) {
        ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n <= 0) break;
        for (ssize_t at = 0; at < n;) {
          const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
          at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
          changed = take(*e) || changed;
        }
      }
      if (changed && !state_->stop.load()) state_->changed();
    }
  }

 private:
  // Whether the event may bring a picture; watches a folder that came in.
  bool take(const inotify_event& e) {
    if (e.mask & IN_Q_OVERFLOW) return true;  // events were lost: look again
    if (e.mask & IN_IGNORED) {
      dirs_.erase(e.wd);
      return false;
    }
    if (e.len == 0) return false;
    std::string_view name(e.name);
    if (e.mask & IN_ISDIR) {
      if (!(e.mask & (IN_CREATE | IN_MOVED_TO))) return false;
      auto parent = dirs_.find(e.wd);
      if (parent != dirs_.end()) add_tree(parent->second + "/" + std::string(name), false);
      return true;
    }
    return (e.mask & (IN_CREATE | IN_CLOSE_WRITE | IN_MOVED_TO)) && has_image_extension(std::string(name));
  }

  // Watches a folder and every folder below it, not through links. False
  // when the top folder cannot be watched.
  bool add_tree(const std::string& dir, bool follow) {
    if (state_->stop.load()) return false;
    int wd = ::inotify_add_watch(fd_, dir.c_str(), follow ? (kFolderEvents & ~IN_DONT_FOLLOW) : kFolderEvents);
    if (wd < 0) return false;  // none to be had here (limit reached, gone): polling finds it
    dirs_[wd] = dir;
    DIR* d = ::opendir(dir.c_str());
    if (!d) return true;
    std::vector<std::string> subdirs;
    while (const dirent* e = ::readdir(d)) {  // NOLINT(concurrency-mt-unsafe): this stream is ours alone
      const char* n = e->d_name;
      if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0'))) continue;
      if (e->d_type == DT_DIR || e->d_type == DT_UNKNOWN) subdirs.emplace_back(n);
    }
    ::closedir(d);
    // A file that is no folder fails IN_ONLYDIR and is passed over.
    for (const std::string& s : subdirs) add_tree(dir + "/" + s, false);
    return true;
  }

  std::shared_ptr<FolderWatch::State> state_;
  int fd_ = -1;
  std::unordered_map<int, std::string> dirs_;
};

}  // namespace

FolderWatch::FolderWatch(const std::vector<std::string>& folders, Changed changed)
    : folders_(folders), state_(std::make_shared<State>()) {
  state_->changed = std::move(changed);
  state_->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (state_->wake < 0) return;  // no notifications: the ticks alone
  for (const std::string& folder : folders_) {
    if (folder.empty() || folder.find('\0') != std::string::npos) continue;
    std::thread([state = state_, folder] {
      try {
        Listener(state).run(folder);
      } catch (...) {
        // A folder text that names no path: nothing to listen to.
      }
    }).detach();
  }
}

FolderWatch::~FolderWatch() {
  state_->stop.store(true);
  if (state_->wake >= 0) {
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(state_->wake, &one, sizeof one);
  }
}

#else  // neither Linux nor Windows: the ticks alone

FolderWatch::FolderWatch(const std::vector<std::string>& folders, Changed changed)
    : folders_(folders), state_(std::make_shared<State>()) {
  state_->changed = std::move(changed);
}

FolderWatch::~FolderWatch() { state_->stop.store(true); }

#endif

}  // namespace orvante

#endif  // !_WIN32
