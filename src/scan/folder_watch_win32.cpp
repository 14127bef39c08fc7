// Change notifications through ReadDirectoryChangesW over each watch
// folder's whole subtree: the only Windows calls of the folder watch.
// Elsewhere this file compiles to nothing.
#ifdef _WIN32

#include "base/windows_api.hpp"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/io_pool.hpp"
#include "base/long_path.hpp"
#include "base/win32_handle.hpp"

#include "scan/folder_scan.hpp"
#include "scan/folder_watch.hpp"

namespace orvante {

struct FolderWatch::State {
  std::atomic<bool> stop{false};
  Changed changed;
  std::atomic<int> looks{0};
  std::atomic<int> sets{0};
  std::atomic<int> settling{0};
  std::atomic<int> settle_looks{0};
  HANDLE wake = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);  // set once the watch is to end
  std::vector<HANDLE> ticks;                                    // per listener, an event: set when asked to recheck
  ~State() {
    if (wake) ::CloseHandle(wake);
    for (HANDLE t : ticks)
      if (t) ::CloseHandle(t);
  }
};

namespace {

// A picture is told at its first write, not when its writer is done: it is
// taken once its size and time have stood this long.
constexpr ULONGLONG kSettleMs = 250;
// Pictures waited for at once, per folder; past that a picture is told at
// once and the refresh takes what it finds.
constexpr size_t kMostSettling = 4096;

struct Stamp {
  ULONGLONG size = 0;
  ULONGLONG time = 0;
  friend bool operator==(const Stamp&, const Stamp&) = default;
};

// What the system keeps of a name: its attributes, size and time; nothing
// for a name gone.
std::optional<WIN32_FILE_ATTRIBUTE_DATA> attributes_of(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
  return data;
}

bool is_folder(const WIN32_FILE_ATTRIBUTE_DATA& data) {
  return (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

Stamp stamp_of(const WIN32_FILE_ATTRIBUTE_DATA& data) {
  return Stamp{(ULONGLONG{data.nFileSizeHigh} << 32) | data.nFileSizeLow,
               (ULONGLONG{data.ftLastWriteTime.dwHighDateTime} << 32) | data.ftLastWriteTime.dwLowDateTime};
}

// The size and time of a file, or nothing for a folder or a name gone.
std::optional<Stamp> stamp_of(const std::wstring& path) {
  const std::optional<WIN32_FILE_ATTRIBUTE_DATA> data = attributes_of(path);
  if (!data || is_folder(*data)) return std::nullopt;
  return stamp_of(*data);
}

// Whether the picture opens as the loader opens it: a writer that shares no
// reading still has it. Any other failure is the loader's to tell.
bool opens_for_reading(const std::wstring& path) {
  HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return ::GetLastError() != ERROR_SHARING_VIOLATION;
  ::CloseHandle(h);
  return true;
}

// The system's identity of an open file or folder.
struct FileId {
  DWORD volume = 0;
  DWORD high = 0;
  DWORD low = 0;
  friend bool operator==(const FileId&, const FileId&) = default;
};

std::optional<FileId> id_of(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(h, &info)) return std::nullopt;
  return FileId{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
}

HANDLE open_folder(const std::wstring& path, DWORD access, DWORD flags) {
  return ::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
}

// One watch folder's listener: its notifications, and the pictures told
// while being written that wait to stand still. While the folder is
// missing, its parent's notifications tell when it comes.
class Listener {
 public:
  Listener(std::shared_ptr<FolderWatch::State> state, const std::string& folder, HANDLE tick)
      : state_(std::move(state)), base_(extended_length_path(normal_watch_folder(folder).native())), tick_(tick) {
    const size_t cut = base_.find_last_of(L'\\');
    if (cut != std::wstring::npos && cut + 1 < base_.size()) {
      parent_ = base_.substr(0, cut);
      // A drive's root keeps its separator: "\\?\\C:" alone names no folder.
      if (!parent_.empty() && parent_.back() == L':') parent_ += L'\\';
    }
  }
  ~Listener() {
    state_->settling -= static_cast<int>(settling_.size());
    close();
  }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  void run() {
    if (!state_->wake || !tick_) return;
    OVERLAPPED ov{};
    ov.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!ov.hEvent) return;
    Win32Handle event(ov.hEvent);
    alignas(DWORD) static thread_local BYTE buffer[64 * 1024];
    bool reading = false;
    auto cancel = [&] {
      if (!reading) return;
      DWORD got = 0;
      ::CancelIoEx(dir_, &ov);
      ::GetOverlappedResult(dir_, &ov, &got, TRUE);
      reading = false;
    };
    look();
    ++state_->looks;
    while (!state_->stop.load()) {
      if (dir_ != INVALID_HANDLE_VALUE && !reading) {
        ::ResetEvent(ov.hEvent);
        const DWORD what =
            on_parent_ ? FILE_NOTIFY_CHANGE_DIR_NAME
                       : FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME | FILE_NOTIFY_CHANGE_LAST_WRITE;
        if (::ReadDirectoryChangesW(dir_, buffer, sizeof buffer, !on_parent_, what, nullptr, &ov, nullptr))
          reading = true;
        else
          close();  // a share that sends none: polling finds its pictures, the ticks look again
      }
      HANDLE handles[3] = {state_->wake, tick_, ov.hEvent};
      const DWORD woke = ::WaitForMultipleObjects(reading ? 3 : 2, handles, FALSE, wait_ms());
      if (woke == WAIT_OBJECT_0 + 2) {
        reading = false;
        DWORD got = 0;
        if (!::GetOverlappedResult(dir_, &ov, &got, FALSE)) {
          // The folder itself went (the system ends its read): let go of it,
          // so that it can go, and look at what its path names now.
          close();
          if (look()) tell();
        } else if (on_parent_) {
          if (look()) tell();
        } else if (got == 0 || take(buffer, got)) {
          // Nothing returned: the system's buffer overflowed, so look again.
          tell();
        }
      } else if (woke == WAIT_OBJECT_0 + 1) {
        // A tick: the folder may have come, or been replaced without a sign.
        if (dir_ != INVALID_HANDLE_VALUE && !still_watched()) {
          cancel();
          close();
        }
        if (look()) tell();
        ++state_->looks;
      } else if (woke != WAIT_TIMEOUT) {
        break;
      }
      // Also under a stream of notifications from elsewhere in the tree.
      if (!on_parent_ && wait_ms() == 0) settle_look();
    }
    cancel();
  }

 private:
  void close() {
    if (dir_ != INVALID_HANDLE_VALUE) ::CloseHandle(dir_);
    dir_ = INVALID_HANDLE_VALUE;
  }

  // Watches the folder where none is watched (its parent while it is
  // missing); true when the folder's own watch was set now, as a folder
  // that came may hold pictures already.
  bool look() {
    if (dir_ != INVALID_HANDLE_VALUE && !on_parent_) return false;
    HANDLE folder = open_folder(base_, FILE_LIST_DIRECTORY, FILE_FLAG_OVERLAPPED);
    if (folder != INVALID_HANDLE_VALUE) {
      const std::optional<FileId> id = id_of(folder);
      close();
      dir_ = folder;
      on_parent_ = false;
      watched_ = id;
      ++state_->sets;
      return true;
    }
    if (dir_ == INVALID_HANDLE_VALUE && !parent_.empty()) {
      dir_ = open_folder(parent_, FILE_LIST_DIRECTORY, FILE_FLAG_OVERLAPPED);
      on_parent_ = dir_ != INVALID_HANDLE_VALUE;
    }
    return false;
  }

  // Whether the folder watched is still the one the path names, and not
  // deleted while its watch holds it.
  bool still_watched() const {
    if (on_parent_) return true;
    FILE_STANDARD_INFO standard{};
    if (::GetFileInformationByHandleEx(dir_, FileStandardInfo, &standard, sizeof standard) && standard.DeletePending)
      return false;
    Win32Handle now(open_folder(base_, FILE_READ_ATTRIBUTES, 0));
    return now.valid() && watched_ && id_of(now.get()) == watched_;
  }

  struct Settling {
    Stamp stamp;
    ULONGLONG due = 0;  // a settle after its last write told or found
  };

  // Until the first picture is due to be looked at again.
  DWORD wait_ms() const {
    if (settling_.empty()) return INFINITE;
    ULONGLONG due = ~ULONGLONG{0};
    for (const auto& [path, s] : settling_) due = std::min(due, s.due);
    const ULONGLONG now = ::GetTickCount64();
    return due <= now ? 0 : static_cast<DWORD>(due - now);
  }

  // whole: every picture told has stood still and opens for reading.
  void tell(bool whole = false) {
    if (!state_->stop.load()) state_->changed(whole);
  }

  // Whether a batch of notifications tells at once: a folder that came (it
  // may hold pictures already, as a finished run moved into place does).
  // Pictures written wait to stand still.
  bool take(const BYTE* buffer, DWORD size) {
    bool now = false;
    for (DWORD at = 0; at < size;) {
      const auto* info = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(buffer + at);
      const DWORD action = info->Action;
      if (action == FILE_ACTION_ADDED || action == FILE_ACTION_MODIFIED || action == FILE_ACTION_RENAMED_NEW_NAME) {
        const std::wstring name(info->FileName, info->FileNameLength / sizeof(wchar_t));
        const std::wstring path = base_ + L"\\" + name;
        const bool picture = has_image_extension(std::filesystem::path(name));
        if (auto it = settling_.find(path); it != settling_.end()) {
          it->second.due = ::GetTickCount64() + kSettleMs;
        } else if (picture || action != FILE_ACTION_MODIFIED) {
          // A folder's own change is told by its contents' notifications.
          const std::optional<WIN32_FILE_ATTRIBUTE_DATA> data = attributes_of(path);
          if (data && is_folder(*data))
            now = now || action != FILE_ACTION_MODIFIED;
          else if (data && picture)
            now = hold(path, stamp_of(*data)) || now;
        }
      }
      if (info->NextEntryOffset == 0) break;
      at += info->NextEntryOffset;
    }
    return now;
  }

  // Starts a picture's settle; true when it cannot wait.
  bool hold(const std::wstring& path, Stamp stamp) {
    if (settling_.size() >= kMostSettling) return true;
    settling_.emplace(path, Settling{stamp, ::GetTickCount64() + kSettleMs});
    ++state_->settling;
    return false;
  }

  // Takes the pictures due whose size and time have not changed, nor a
  // write been told, for a settle.
  void settle_look() {
    bool stood = false;
    const ULONGLONG now = ::GetTickCount64();
    for (auto it = settling_.begin(); it != settling_.end() && !state_->stop.load();) {
      Settling& s = it->second;
      if (s.due > now) {
        ++it;
        continue;
      }
      const std::optional<Stamp> stamp = stamp_of(it->first);
      bool done = !stamp;  // moved away or deleted: a new name tells by itself
      if (stamp && (*stamp != s.stamp || !opens_for_reading(it->first))) {
        s = Settling{*stamp, now + kSettleMs};
      } else if (stamp) {
        done = true;
        stood = true;
      }
      if (done) {
        it = settling_.erase(it);
        --state_->settling;
      } else {
        ++it;
      }
    }
    ++state_->settle_looks;
    if (stood) tell(true);
  }

  std::shared_ptr<FolderWatch::State> state_;
  std::wstring base_;  // the watch folder in the form the system's calls take beyond 260 characters
  HANDLE tick_;
  std::wstring parent_;                // the folder that holds it
  HANDLE dir_ = INVALID_HANDLE_VALUE;  // the folder watched, or its parent while it is missing
  bool on_parent_ = false;
  std::optional<FileId> watched_;  // the folder the watch was set on
  std::unordered_map<std::wstring, Settling> settling_;
};

}  // namespace

// Windows' listeners read their notifications as they come: nothing to hold
// before a read.
FolderWatch::FolderWatch(const std::vector<std::string>& folders, Changed changed, const BeforeRead&)
    : folders_(folders), state_(std::make_shared<State>()) {
  state_->changed = std::move(changed);
  for (const std::string& folder : folders_) {
    if (folder.empty() || folder.find('\0') != std::string::npos) continue;
    HANDLE tick = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (tick) state_->ticks.push_back(tick);
    io_pool::run([state = state_, folder, tick] {
      try {
        Listener(state, folder, tick).run();
      } catch (...) {
        // A folder text that names no path: nothing to listen to.
      }
    });
  }
}

FolderWatch::Activity FolderWatch::activity() const {
  return {state_->looks.load(), state_->sets.load(), state_->settling.load(), state_->settle_looks.load()};
}

void FolderWatch::recheck() {
  if (state_->stop.load()) return;
  for (HANDLE tick : state_->ticks) ::SetEvent(tick);
}

FolderWatch::~FolderWatch() {
  state_->stop.store(true);
  if (state_->wake) ::SetEvent(state_->wake);
}

}  // namespace orvante

#endif  // _WIN32
