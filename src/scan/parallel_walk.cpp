#include "scan/parallel_walk.hpp"

#ifndef _WIN32

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/io_pool.hpp"
#include "base/system_error_text.hpp"
#include "scan/dir_entry_posix.hpp"
#include "scan/folder_scan.hpp"

namespace orvante::detail {

namespace {

// A folder's descriptor, closed once the folder and every subfolder task
// that opens through it are done with it.
struct DirFd {
  explicit DirFd(int f) : fd(f) {}
  ~DirFd() { ::close(fd); }
  DirFd(const DirFd&) = delete;
  DirFd& operator=(const DirFd&) = delete;
  int fd;
};

// One folder of the tree. A node keeps only its own name: its path is its
// ancestors' names, so a deep chain costs its depth, not its depth squared.
// It lives until its subtree has been handed on, and its listing only until
// its own files have been.
struct Node {
  Node() = default;
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;
  // Iterative: a chain as deep as a path can name must not recurse.
  ~Node() {
    std::vector<std::unique_ptr<Node>> rest = std::move(subdirs);
    while (!rest.empty()) {
      std::unique_ptr<Node> n = std::move(rest.back());
      rest.pop_back();
      if (!n) continue;  // already handed on and freed
      for (auto& sub : n->subdirs) rest.push_back(std::move(sub));
      n->subdirs.clear();
    }
  }

  Node* parent = nullptr;
  std::string name;     // below parent; for the root, its own text
  size_t depth = 0;     // the root's is 0
  size_t path_len = 0;  // of its path text, which ends in a separator
  std::shared_ptr<DirFd> parent_fd;

  // Under WalkPool::lock_: waiting in the queue, being listed, or listed.
  enum class State : unsigned char { queued, taken, listed } state = State::queued;
  bool ahead = false;    // listed by a helper before the caller reached it
  Node* prev = nullptr;  // in the queue
  Node* next = nullptr;

  // What its listing gave, in listing order.
  struct File {
    size_t name_at;  // in names
    size_t name_len;
    FileTime mtime;
    bool link;
  };
  FolderStamp stamp;  // read once a picture through a link is listed
  std::string names;
  std::vector<File> files;
  std::vector<std::unique_ptr<Node>> subdirs;
  // A failure after `files` entries: it ends the walk there.
  std::optional<std::runtime_error> failure;
};

// The path text of a node, ending in a separator; made only where a hook or
// a failure's text needs it.
std::string path_of(const Node& node) {
  std::vector<const Node*> chain;
  for (const Node* n = &node; n; n = n->parent) chain.push_back(n);
  std::string path;
  path.reserve(node.path_len);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    path += (*it)->name;
    if (path.empty() || path.back() != '/') path += '/';
  }
  return path;
}

FolderStamp stamp_of(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return {};
  return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
          static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
          static_cast<int64_t>(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec};
}

// A listing that took this long came from a share (on one of 0.5 ms it
// takes at least four round trips), where every attribute read is a round
// trip too: they are then read up to kWalkThreads at once. Locally a read
// costs less than starting a thread, even on a loaded machine.
constexpr int64_t kRoundTripNs = 2'000'000;

// Lists one folder; returns its descriptor for its subfolders' opens, or
// null when it cannot be listed. The listing is read whole first, then its
// entries' attributes are read several at once (on a share each read is a
// round trip), and the judgements are taken in listing order, so that a
// failure ends the folder where one read after another would meet it.
std::shared_ptr<DirFd> list_node(Node& node, std::atomic<int64_t>* heartbeat, const ScanSeams* seams) {
  const int64_t began = heartbeat_now();
  int fd = node.parent_fd ? ::openat(node.parent_fd->fd, node.name.c_str(), kDirFlags)
                          : ::open(node.name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  node.parent_fd.reset();
  beat(heartbeat);
  if (fd < 0) return nullptr;  // cannot be listed (gone, a link now, no permission): passed over
  int list_fd = ::dup(fd);
  auto own = std::make_shared<DirFd>(fd);
  if (list_fd < 0) return nullptr;
  DIR* dir = ::fdopendir(list_fd);
  if (!dir) {
    ::close(list_fd);
    return nullptr;
  }
  struct Listed {
    size_t name_at;  // in names, '\0'-ended
    unsigned char type;
  };
  std::string names;
  std::vector<Listed> listed;
  size_t reads = 0;                           // entries whose judgement reads attributes
  while (const dirent* e = ::readdir(dir)) {  // NOLINT(concurrency-mt-unsafe): this stream is ours alone
    beat(heartbeat);
    const char* n = e->d_name;
    if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0'))) continue;
    const size_t len = std::strlen(n);
    if (e->d_type != DT_DIR && e->d_type != DT_UNKNOWN && !is_image_name(n, len)) continue;
    if (e->d_type != DT_DIR) ++reads;
    listed.push_back({names.size(), e->d_type});
    names.append(n, len + 1);
  }
  ::closedir(dir);

  const std::string seam_path = seams && seams->time_read ? path_of(node) : std::string();
  std::vector<ListedEntry> judged(listed.size());
  const auto judge = [&](size_t i) {
    judged[i] = judge_entry(fd, names.c_str() + listed[i].name_at, listed[i].type, seam_path, seams);
    beat(heartbeat);
  };
  const bool remote = heartbeat_now() - began >= kRoundTripNs;
  const int threads = remote ? static_cast<int>(std::min<size_t>(kWalkThreads, reads)) : 1;
  run_spread(listed.size(), threads, judge);

  for (const ListedEntry& entry : judged) {
    if (entry.kind == EntryKind::folder) {
      const size_t depth = node.depth + 1;
      // Beyond the walk's reach, however the descriptors would allow it.
      if (!within_reach(depth, node.path_len + entry.len)) continue;
      auto sub = std::make_unique<Node>();
      sub->parent = &node;
      sub->name.assign(entry.name, entry.len);
      sub->depth = depth;
      sub->path_len = node.path_len + entry.len + 1;
      node.subdirs.push_back(std::move(sub));
    } else if (entry.kind == EntryKind::time_unreadable) {
      node.failure = time_read_failure_of(path_of(node) + entry.name, entry.time_error);
      node.subdirs.clear();  // the walk ends before them
      break;
    } else if (entry.kind == EntryKind::picture) {
      // A link's canonical path is remembered while its folder stays as it was.
      if (entry.link && node.stamp == FolderStamp{}) node.stamp = stamp_of(fd);
      node.files.push_back({node.names.size(), entry.len, entry.mtime, entry.link});
      node.names.append(entry.name, entry.len);
    }
  }
  return own;
}

// The folders still to be listed, served by the walk's caller and by up to
// kWalkThreads - 1 helpers that start as the work grows. The caller hands the
// files on in the walk's order, listing itself the folder it needs
// next when no helper has taken it; helpers take the queue last in, first out,
// which goes deep before wide and keeps few folders' descriptors open, and
// run at most kRunAhead listings ahead of the caller, so that the listings
// waiting to be handed on stay few whatever the tree's shape.
// The helpers run on the input pool; one that starts after the walk has
// finished finds it so and touches no node.
class WalkPool : public std::enable_shared_from_this<WalkPool> {
 public:
  WalkPool(std::atomic<int64_t>* heartbeat, const ScanSeams* seams) : heartbeat_(heartbeat), seams_(seams) {}
  // Returns once no helper is inside the walk; later ones do nothing.
  void finish() {
    std::unique_lock<std::mutex> hold(lock_);
    finished_ = true;
    more_.notify_all();
    listed_.wait(hold, [this] { return helpers_inside_ == 0; });
  }
  WalkPool(const WalkPool&) = delete;
  WalkPool& operator=(const WalkPool&) = delete;

  // Makes node listed, listing it here unless a helper has it already; while
  // a helper has it, lists what waits in the queue meanwhile.
  void reach(Node& node) {
    std::unique_lock<std::mutex> hold(lock_);
    while (node.state != Node::State::listed) {
      if (node.state == Node::State::queued) {
        unlink(node);
        node.state = Node::State::taken;
        hold.unlock();
        list_and_queue(node);
        hold.lock();
        node.state = Node::State::listed;
        return;
      }
      if (top_ && ahead_ < kRunAhead) {
        list_ahead(hold);
        continue;
      }
      listed_.wait(hold);
    }
    if (node.ahead) {
      node.ahead = false;
      --ahead_;
      more_.notify_one();
    }
  }

  // The root, which is in no queue: listed by the caller.
  void list_root(Node& root) {
    root.state = Node::State::taken;
    list_and_queue(root);
    std::lock_guard<std::mutex> hold(lock_);
    root.state = Node::State::listed;
  }

 private:
  static constexpr int kRunAhead = 256;

  void list_and_queue(Node& node) {
    std::shared_ptr<DirFd> own = list_node(node, heartbeat_, seams_);
    if (!own) {
      node.subdirs.clear();
      return;
    }
    std::lock_guard<std::mutex> hold(lock_);
    // Reversed, so that the first subfolder is taken first.
    for (auto it = node.subdirs.rbegin(); it != node.subdirs.rend(); ++it) {
      (*it)->parent_fd = own;
      push(**it);
    }
    if (node.subdirs.empty()) return;
    // As many helpers as the new folders can keep busy, beside those idle.
    for (int more = static_cast<int>(node.subdirs.size()) - idle_; more > 0 && helpers_ + 1 < kWalkThreads; --more) {
      ++helpers_;
      io_pool::run([pool = shared_from_this()] { pool->help(); });
    }
    more_.notify_all();
    listed_.notify_all();  // the caller may list them while it waits
  }

  // Under lock_.
  void push(Node& node) {
    node.prev = top_;
    node.next = nullptr;
    if (top_) top_->next = &node;
    top_ = &node;
  }
  void unlink(Node& node) {
    if (node.prev) node.prev->next = node.next;
    if (node.next) node.next->prev = node.prev;
    if (top_ == &node) top_ = node.prev;
    node.prev = node.next = nullptr;
  }

  void help() {
    std::unique_lock<std::mutex> hold(lock_);
    if (finished_) return;
    ++helpers_inside_;
    for (;;) {
      ++idle_;
      more_.wait(hold, [&] { return finished_ || (top_ && ahead_ < kRunAhead); });
      --idle_;
      if (finished_) break;
      list_ahead(hold);
    }
    if (--helpers_inside_ == 0) listed_.notify_all();
  }

  // Lists the queue's last in, ahead of the caller; called and returns with
  // lock_ held.
  void list_ahead(std::unique_lock<std::mutex>& hold) {
    Node& node = *top_;
    unlink(node);
    node.state = Node::State::taken;
    ++ahead_;
    hold.unlock();
    list_and_queue(node);
    hold.lock();
    node.state = Node::State::listed;
    node.ahead = true;
    listed_.notify_all();
  }

  std::atomic<int64_t>* heartbeat_;
  const ScanSeams* seams_;
  std::mutex lock_;
  std::condition_variable more_;
  std::condition_variable listed_;
  Node* top_ = nullptr;     // the queue's last in
  int helpers_ = 0;         // asked of the input pool
  int helpers_inside_ = 0;  // of those, started and not yet gone
  int idle_ = 0;
  int ahead_ = 0;  // listed by helpers, not yet reached by the caller
  bool finished_ = false;
};

// Hands on a listed node's files and releases its listing.
void emit_files(Node& node, std::string& path, const AddCandidate& add) {
  const size_t base = path.size();
  for (const Node::File& f : node.files) {
    path.resize(base);
    path.append(node.names, f.name_at, f.name_len);
    add(path, f.mtime, f.link, node.stamp);
  }
  path.resize(base);
  if (node.failure) throw *node.failure;
  std::string().swap(node.names);
  std::vector<Node::File>().swap(node.files);
}

}  // namespace

void parallel_walk_root(const std::filesystem::path::string_type& root, const AddCandidate& add,
                        std::atomic<int64_t>* heartbeat, const ScanSeams* seams) {
  Node tree;  // outlives the pool, whose helpers may still hold nodes of it
  tree.name = root;
  std::string path = root;
  // A name joins the root with a separator, except after "/" itself.
  if (path.empty() || path.back() != '/') path += '/';
  tree.path_len = path.size();
  const auto pool_ptr = std::make_shared<WalkPool>(heartbeat, seams);
  WalkPool& pool = *pool_ptr;
  // Also when a failure is thrown: no helper may outlive the tree.
  struct Finish {
    WalkPool& pool;
    ~Finish() { pool.finish(); }
  } finish{pool};
  pool.list_root(tree);
  emit_files(tree, path, add);

  // The walk's order, without recursion: a folder's files, then its
  // subfolders' subtrees in listing order. A subtree handed on is freed.
  struct Frame {
    Node* node;
    size_t next_sub;
    size_t path_len;
  };
  std::vector<Frame> frames{{&tree, 0, path.size()}};
  while (!frames.empty()) {
    Frame& top = frames.back();
    if (top.next_sub == top.node->subdirs.size()) {
      frames.pop_back();
      if (!frames.empty()) frames.back().node->subdirs[frames.back().next_sub - 1].reset();
      continue;
    }
    Node& sub = *top.node->subdirs[top.next_sub++];
    path.resize(top.path_len);
    path += sub.name;
    path += '/';
    pool.reach(sub);
    emit_files(sub, path, add);
    frames.push_back({&sub, 0, path.size()});
  }
}

}  // namespace orvante::detail

#endif  // !_WIN32

#include <chrono>              // NOLINT(readability-duplicate-include): the one above is in the POSIX part
#include <condition_variable>  // NOLINT(readability-duplicate-include): likewise
#include <memory>              // NOLINT(readability-duplicate-include): likewise
#include <mutex>               // NOLINT(readability-duplicate-include): likewise

#include "base/io_pool.hpp"  // NOLINT(readability-duplicate-include): likewise

namespace orvante::detail {

int64_t heartbeat_now() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void beat(std::atomic<int64_t>* heartbeat) {
  if (heartbeat) heartbeat->store(heartbeat_now(), std::memory_order_relaxed);
}

void run_spread(size_t count, int threads, const std::function<void(size_t)>& work) {
  // A helper the input pool starts after the caller has run every index
  // finds the door shut and touches nothing of the caller's.
  struct Spread {
    std::atomic<size_t> next{0};
    size_t count = 0;
    const std::function<void(size_t)>* work = nullptr;
    std::mutex lock;
    std::condition_variable done;
    int inside = 0;
    bool shut = false;
  };
  const auto spread = std::make_shared<Spread>();
  spread->count = count;
  spread->work = &work;
  const auto take = [](Spread& s) {
    for (size_t i = s.next++; i < s.count; i = s.next++) (*s.work)(i);
  };
  for (int t = 1; t < threads && static_cast<size_t>(t) < count; ++t)
    io_pool::run([spread, take] {
      {
        std::lock_guard<std::mutex> hold(spread->lock);
        if (spread->shut) return;
        ++spread->inside;
      }
      take(*spread);
      std::lock_guard<std::mutex> hold(spread->lock);
      if (--spread->inside == 0) spread->done.notify_all();
    });
  take(*spread);
  std::unique_lock<std::mutex> hold(spread->lock);
  spread->shut = true;
  spread->done.wait(hold, [&] { return spread->inside == 0; });
}

}  // namespace orvante::detail
