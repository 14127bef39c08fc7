#include "scan/parallel_walk.hpp"

#ifndef _WIN32

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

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

// One folder of the tree: what its listing gave, in listing order.
struct Node {
  std::string path;  // ends in a separator
  std::shared_ptr<DirFd> parent;
  std::string name;  // below parent; for the root, its own text
  struct File {
    size_t name_at;  // in names
    size_t name_len;
    FileTime mtime;
  };
  std::string names;
  std::vector<File> files;
  std::vector<std::unique_ptr<Node>> subdirs;
  // The serial walk's failure, after `files` entries: it ends the walk there.
  std::optional<std::runtime_error> failure;
};

void beat(std::atomic<int64_t>* heartbeat) {
  if (heartbeat) heartbeat->store(heartbeat_now(), std::memory_order_relaxed);
}

// Lists one folder as the serial walk does, entry by entry.
void list_node(Node& node, std::shared_ptr<DirFd>& own, std::atomic<int64_t>* heartbeat) {
  int fd = node.parent ? ::openat(node.parent->fd, node.name.c_str(), kDirFlags)
                       : ::open(node.name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  node.parent.reset();
  beat(heartbeat);
  if (fd < 0) return;  // cannot be listed (gone, a link now, no permission): passed over
  int list_fd = ::dup(fd);
  own = std::make_shared<DirFd>(fd);
  if (list_fd < 0) return;
  DIR* dir = ::fdopendir(list_fd);
  if (!dir) {
    ::close(list_fd);
    return;
  }
  while (const dirent* e = ::readdir(dir)) {  // NOLINT(concurrency-mt-unsafe): this stream is ours alone
    beat(heartbeat);
    const ListedEntry entry = judge_entry(fd, *e, node.path);
    if (entry.kind == EntryKind::folder) {
      auto sub = std::make_unique<Node>();
      sub->name.assign(entry.name, entry.len);
      sub->path = node.path + sub->name + '/';
      node.subdirs.push_back(std::move(sub));
    } else if (entry.kind == EntryKind::time_unreadable) {
      node.failure = time_read_failure_of(node.path + entry.name, entry.time_error);
      node.subdirs.clear();  // the serial walk never gets to them
      break;
    } else if (entry.kind == EntryKind::picture) {
      beat(heartbeat);
      node.files.push_back({node.names.size(), entry.len, entry.mtime});
      node.names.append(entry.name, entry.len);
    }
  }
  ::closedir(dir);
}

// The folders still to be listed, served by up to kWalkThreads threads that
// start as the work grows. Last in, first out: the walk goes deep before
// wide, which keeps few folders' descriptors open.
class WalkPool {
 public:
  explicit WalkPool(std::atomic<int64_t>* heartbeat) : heartbeat_(heartbeat) {}

  void run(Node& root) {
    push(&root);
    work();
    std::vector<std::thread> threads;
    {
      std::unique_lock<std::mutex> hold(lock_);
      done_.wait(hold, [&] { return stack_.empty() && busy_ == 0; });
      threads.swap(threads_);
    }
    for (auto& t : threads) t.join();
  }

 private:
  void push(Node* node) {
    std::lock_guard<std::mutex> hold(lock_);
    stack_.push_back(node);
    if (idle_ == 0 && static_cast<int>(threads_.size()) + 1 < kWalkThreads && started_)
      threads_.emplace_back([this] { work(); });
    started_ = true;
    more_.notify_one();
  }

  void work() {
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
      ++idle_;
      more_.wait(hold, [&] { return !stack_.empty() || busy_ == 0; });
      --idle_;
      if (stack_.empty()) break;  // nothing queued and nothing being listed: the walk is done
      Node* node = stack_.back();
      stack_.pop_back();
      ++busy_;
      hold.unlock();
      std::shared_ptr<DirFd> own;
      list_node(*node, own, heartbeat_);
      if (own) {
        for (auto it = node->subdirs.rbegin(); it != node->subdirs.rend(); ++it) {
          (*it)->parent = own;
          push(it->get());
        }
      } else {
        node->subdirs.clear();
      }
      own.reset();
      hold.lock();
      --busy_;
      if (stack_.empty() && busy_ == 0) {
        more_.notify_all();
        done_.notify_all();
      }
    }
  }

  std::atomic<int64_t>* heartbeat_;
  std::mutex lock_;
  std::condition_variable more_;
  std::condition_variable done_;
  std::vector<Node*> stack_;
  std::vector<std::thread> threads_;
  int busy_ = 0;
  int idle_ = 0;
  bool started_ = false;
};

// The serial walk's order over the listed tree; stops at its failure.
void emit(const Node& node, const AddCandidate& add) {
  std::string path;
  for (const Node::File& f : node.files) {
    path.assign(node.path);
    path.append(node.names, f.name_at, f.name_len);
    add(path, f.mtime);
  }
  if (node.failure) throw *node.failure;
  for (const auto& sub : node.subdirs) emit(*sub, add);
}

}  // namespace

void parallel_walk_root(const std::filesystem::path::string_type& root, const AddCandidate& add,
                        std::atomic<int64_t>* heartbeat) {
  Node tree;
  tree.name = root;
  tree.path = root;
  // A name joins the root with a separator, except after "/" itself.
  if (tree.path.empty() || tree.path.back() != '/') tree.path += '/';
  WalkPool(heartbeat).run(tree);
  emit(tree, add);
}

}  // namespace orvante::detail

#endif  // !_WIN32

#include <chrono>  // NOLINT(readability-duplicate-include): the one above is in the POSIX part

namespace orvante::detail {

int64_t heartbeat_now() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace orvante::detail
