#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orvante {

// Listens for changes below the watch folders that may bring a new picture:
// an image file created, written and closed, or renamed in, or a folder
// created or renamed in (it may hold pictures). The listening, including
// setting it up (which on a share that does not answer would hang), runs on
// threads of its own, one per watch folder, that nothing waits for.
// `changed` runs on those threads; bursts are the caller's to coalesce.
// Where the system gives no notifications for a folder (a share that sends
// none, the watch limit reached), that folder is simply not listened to:
// nothing is logged, and the caller's polling finds its pictures.
class FolderWatch {
 public:
  using Changed = std::function<void()>;

  FolderWatch(const std::vector<std::string>& folders, Changed changed);
  // Tells the threads to end and returns at once.
  ~FolderWatch();
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;

  const std::vector<std::string>& folders() const { return folders_; }

  struct State;

 private:
  std::vector<std::string> folders_;
  std::shared_ptr<State> state_;
};

}  // namespace orvante
