#ifndef _WIN32

#include "scan/dir_entry_posix.hpp"

#include <cstring>
#include <filesystem>

#include "base/system_error_text.hpp"
#include "scan/folder_scan.hpp"

namespace orvante::detail {

namespace {

FileTime seconds_of(const struct stat& st) {
  return FileTime{static_cast<int64_t>(st.st_mtim.tv_sec), static_cast<int32_t>(st.st_mtim.tv_nsec)};
}

}  // namespace

ListedEntry judge_entry(int dir_fd, const char* name, unsigned char type, const std::string& folder_path,
                        const ScanSeams* seams) {
  ListedEntry out;
  out.name = name;
  if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) return out;
  out.len = std::strlen(name);
  const bool image = is_image_name(name, out.len);
  struct stat st;
  bool have_stat = false;
  if (type == DT_UNKNOWN) {
    // Some file systems do not say; whether to descend needs the type.
    if (::fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return out;
    type = IFTODT(st.st_mode);
    have_stat = true;
  }
  if (type == DT_DIR) {
    out.kind = EntryKind::folder;
    return out;
  }
  if (!image) return out;
  if (type == DT_REG) {
    if (!have_stat) {
      if (seams && seams->time_read) seams->time_read(std::filesystem::path(folder_path + name));
      if (::fstatat(dir_fd, name, &st, 0) != 0) {
        out.time_error = last_system_error();
        out.kind = EntryKind::time_unreadable;
        return out;
      }
      if (!S_ISREG(st.st_mode)) return out;  // replaced by something else since the listing
    }
  } else if (type == DT_LNK) {
    // For a link the stat that follows it is the regular-file test:
    // a dangling link, or one to a folder, is no picture.
    if (::fstatat(dir_fd, name, &st, 0) != 0 || !S_ISREG(st.st_mode)) return out;
    out.link = true;
  } else {
    return out;
  }
  out.kind = EntryKind::picture;
  out.mtime = seconds_of(st);
  return out;
}

}  // namespace orvante::detail

#endif  // !_WIN32
