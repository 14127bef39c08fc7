// The cache's deletion on Windows, walked by handle. Each entry is opened
// without following a reparse point (a junction, a symbolic link, a volume
// mount point): a link is opened, judged and deleted as itself. The handles of
// a directory and of all above it are held without sharing for deletion, so
// that none of them can be renamed or replaced by a junction while the walk is
// inside, and the path of every entry below keeps naming what was listed.
// Entries are deleted through their own handle, so the deleted entry is the
// one that was judged.
#ifdef _WIN32

#include <windows.h>

#include <string>
#include <vector>

#include "base/file_ops.hpp"

namespace orvante {

namespace {

class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() {
    if (valid()) CloseHandle(h_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  bool valid() const { return h_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return h_; }

 private:
  HANDLE h_;
};

HANDLE open_entry(const std::wstring& path) {
  return CreateFileW(path.c_str(), DELETE | FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

// The entry goes when its handle is closed.
void delete_by_handle(HANDLE h) {
  FILE_DISPOSITION_INFO info{};
  info.DeleteFile = TRUE;
  SetFileInformationByHandle(h, FileDispositionInfo, &info, sizeof info);
}

// The names in the directory open at dir, "." and ".." left out.
std::vector<std::wstring> list_names(HANDLE dir) {
  std::vector<std::wstring> names;
  alignas(8) unsigned char buf[64 * 1024];
  FILE_INFO_BY_HANDLE_CLASS cls = FileFullDirectoryRestartInfo;
  while (GetFileInformationByHandleEx(dir, cls, buf, sizeof buf)) {
    cls = FileFullDirectoryInfo;
    for (auto* e = reinterpret_cast<FILE_FULL_DIR_INFO*>(buf);;
         e = reinterpret_cast<FILE_FULL_DIR_INFO*>(reinterpret_cast<unsigned char*>(e) + e->NextEntryOffset)) {
      std::wstring name(e->FileName, e->FileNameLength / sizeof(wchar_t));
      if (name != L"." && name != L"..") names.push_back(std::move(name));
      if (e->NextEntryOffset == 0) break;
    }
  }
  return names;
}

// Empties the directory open at dir, whose path is path; stays on the volume.
void empty_directory(HANDLE dir, const std::wstring& path, DWORD volume) {
  for (const std::wstring& name : list_names(dir)) {
    std::wstring child_path = path + L"\\" + name;
    Handle child(open_entry(child_path));
    if (!child.valid()) continue;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(child.get(), &info)) continue;
    bool link = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    bool directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (directory && !link) {
      if (info.dwVolumeSerialNumber != volume) continue;  // another volume: not ours
      empty_directory(child.get(), child_path, volume);
    }
    // A directory that kept entries refuses; a link goes as itself.
    delete_by_handle(child.get());
  }
}

// The path in the form that has no length limit (\\?\C:\..., \\?\UNC\...).
std::wstring long_form(const fs::path& p) {
  std::error_code ec;
  fs::path abs = fs::absolute(p, ec);
  if (ec) abs = p;
  std::wstring s = abs.lexically_normal().make_preferred().wstring();
  while (s.size() > 3 && s.back() == L'\\') s.pop_back();
  if (s.rfind(L"\\\\?\\", 0) == 0) return s;
  if (s.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + s.substr(2);
  return L"\\\\?\\" + s;
}

}  // namespace

void remove_tree(const fs::path& dir) {
  std::wstring path = long_form(dir);
  Handle root(open_entry(path));
  if (!root.valid()) return;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(root.get(), &info)) return;
  // A link in the cache's place is not emptied.
  if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
    return;
  empty_directory(root.get(), path, info.dwVolumeSerialNumber);
  delete_by_handle(root.get());
}

}  // namespace orvante

#endif  // _WIN32
