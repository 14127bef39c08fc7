// Change notifications through ReadDirectoryChangesW over each watch
// folder's whole subtree: the only Windows calls of the folder watch.
// Elsewhere this file compiles to nothing.
#ifdef _WIN32

#include "base/windows_api.hpp"

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include "scan/folder_scan.hpp"
#include "scan/folder_watch.hpp"

namespace orvante {

struct FolderWatch::State {
  std::atomic<bool> stop{false};
  Changed changed;
  HANDLE wake = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);  // set once the watch is to end
  ~State() {
    if (wake) ::CloseHandle(wake);
  }
};

namespace {

// Whether a batch of notifications may bring a picture.
bool brings_picture(const BYTE* buffer, DWORD size) {
  for (DWORD at = 0; at < size;) {
    const auto* info = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(buffer + at);
    const DWORD action = info->Action;
    if (action == FILE_ACTION_ADDED || action == FILE_ACTION_MODIFIED || action == FILE_ACTION_RENAMED_NEW_NAME) {
      std::wstring name(info->FileName, info->FileNameLength / sizeof(wchar_t));
      if (has_image_extension(std::filesystem::path(name))) return true;
    }
    if (info->NextEntryOffset == 0) break;
    at += info->NextEntryOffset;
  }
  return false;
}

void listen(const std::shared_ptr<FolderWatch::State>& state, const std::string& folder) {
  if (!state->wake) return;
  const std::wstring path = normal_watch_folder(folder).native();
  HANDLE dir = ::CreateFileW(path.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
  if (dir == INVALID_HANDLE_VALUE) return;  // none to be had here: polling finds its pictures
  OVERLAPPED ov{};
  ov.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  alignas(DWORD) static thread_local BYTE buffer[64 * 1024];
  while (ov.hEvent && !state->stop.load()) {
    ::ResetEvent(ov.hEvent);
    if (!::ReadDirectoryChangesW(
            dir, buffer, sizeof buffer, TRUE,
            FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME | FILE_NOTIFY_CHANGE_LAST_WRITE, nullptr, &ov,
            nullptr))
      break;  // a share that sends none
    HANDLE handles[2] = {ov.hEvent, state->wake};
    DWORD got = 0;
    if (::WaitForMultipleObjects(2, handles, FALSE, INFINITE) != WAIT_OBJECT_0) {
      ::CancelIoEx(dir, &ov);
      ::GetOverlappedResult(dir, &ov, &got, TRUE);
      break;
    }
    if (!::GetOverlappedResult(dir, &ov, &got, FALSE)) break;
    // Nothing returned: the system's buffer overflowed, so look again.
    const bool changed = got == 0 || brings_picture(buffer, got);
    if (changed && !state->stop.load()) state->changed();
  }
  if (ov.hEvent) ::CloseHandle(ov.hEvent);
  ::CloseHandle(dir);
}

}  // namespace

FolderWatch::FolderWatch(const std::vector<std::string>& folders, Changed changed)
    : folders_(folders), state_(std::make_shared<State>()) {
  state_->changed = std::move(changed);
  for (const std::string& folder : folders_) {
    if (folder.empty() || folder.find('\0') != std::string::npos) continue;
    std::thread([state = state_, folder] {
      try {
        listen(state, folder);
      } catch (...) {
        // A folder text that names no path: nothing to listen to.
      }
    }).detach();
  }
}

FolderWatch::~FolderWatch() {
  state_->stop.store(true);
  if (state_->wake) ::SetEvent(state_->wake);
}

}  // namespace orvante

#endif  // _WIN32
