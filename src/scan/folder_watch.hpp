#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvante {

// Listens for changes below the watch folders that may bring a new picture:
// an image file created, written and closed, or renamed in, or a folder
// created or renamed in (it may hold pictures). The listening, including
// setting it up (which on a share that does not answer would hang), runs on
// threads of its own, one per watch folder, that nothing waits for.
// `changed` runs on those threads; bursts are the caller's to coalesce.
// On Windows, whose notifications tell of a write and not of a close, a
// picture is told once its size and time have stood still a short while and
// it opens for reading.
// On Linux, where the system refuses notifications for a folder or part of
// its tree (no inotify instance left, the watch limit reached), one line is
// logged for that folder, its health says so until the watch is whole again,
// and the caller's polling finds its pictures (a share that sends none says
// nothing); and a watch folder that is missing, removed, moved away or
// replaced (by another folder, or a link pointed elsewhere) is watched again
// on what its path names now, as soon as its parent folder tells, or at the
// next recheck.
class FolderWatch {
 public:
  // `whole`: each picture the change told of is complete (closed after its
  // writing, renamed in, or on Windows stood still), and no folder came
  // and no notification was lost; a caller may take it at once, where a
  // change that may still go on is better waited out.
  using Changed = std::function<void(bool whole)>;
  // Told on a listener's thread, with its watch folder, before it reads the
  // notifications that woke it (Linux): a test's seam to hold it there while
  // the system's queue overflows.
  using BeforeRead = std::function<void(const std::string& folder)>;

  FolderWatch(const std::vector<std::string>& folders, Changed changed, const BeforeRead& before_read = {});
  // Tells the threads to end and returns at once.
  ~FolderWatch();
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;

  const std::vector<std::string>& folders() const { return folders_; }

  // Asks each listener to look at its folder again (at a refresh tick): one
  // file status each, and a new watch where the folder came or was
  // replaced without a sign (a share mounted) or the system refused it before.
  // Returns at once.
  void recheck();

  // For each watch folder, a number that changes with every notification
  // from its tree, given only while the notifications cover the whole tree
  // reliably: its watches all set, every folder on a local file system
  // (a share's or FUSE's remote changes send none). A scan may take a walk's
  // result again while the number stays what it was when that walk began.
  // Callable from any thread, also after the watch is gone (then nothing).
  using ChangeStamps = std::function<std::optional<uint64_t>(const std::string& folder)>;
  ChangeStamps change_stamps() const;

#if defined(__linux__) || defined(_WIN32)
  // How often the listeners looked at their folders (at the start, at a
  // sign of the folder's own change, at a recheck) and set their watches
  // (at the start and again on a folder that came or was replaced). On
  // Windows, where a picture is told while it is still being written: how
  // many such pictures wait to stand still, and how often they were looked at.
  struct Activity {
    int looks = 0;
    int sets = 0;
    int settling = 0;
    int settle_looks = 0;
  };
  Activity activity() const;
#endif

  struct State;

 private:
  std::vector<std::string> folders_;
  std::vector<unsigned long> claims_;  // on the health board, one per folder listened to
  std::shared_ptr<State> state_;
};

}  // namespace orvante
