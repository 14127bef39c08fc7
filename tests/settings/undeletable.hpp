#pragma once

#include <filesystem>
#include <string>

#ifdef _WIN32
#include <windows.h>
#elif defined(__linux__)
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#endif

#include "base/system_error_text.hpp"

namespace orvante::test {

// A file that nobody, root included, can delete while this object lives: on
// Windows an open handle that does not share deletion, on Linux the file
// system's immutable flag where the file system and the user's rights allow
// it (root, ext4 and the like). made() tells whether it is.
class Undeletable {
 public:
  explicit Undeletable(std::filesystem::path file) : file_(std::move(file)) {
#ifdef _WIN32
    handle_ = CreateFileW(file_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    made_ = handle_ != INVALID_HANDLE_VALUE;
    if (!made_) why_not_ = "cannot hold the file open (error " + std::to_string(GetLastError()) + ")";
#elif defined(__linux__)
    made_ = set_immutable(true);
    if (!made_) why_not_ = "no immutable flag here: " + errno_text(errno);
#else
    why_not_ = "no immutable flag on this system";
#endif
  }
  ~Undeletable() {
#ifdef _WIN32
    if (made_) CloseHandle(handle_);
#elif defined(__linux__)
    if (made_) set_immutable(false);
#endif
  }
  Undeletable(const Undeletable&) = delete;
  Undeletable& operator=(const Undeletable&) = delete;

  bool made() const { return made_; }
  const std::string& why_not() const { return why_not_; }

 private:
#ifdef __linux__
  bool set_immutable(bool on) {
    int fd = ::open(file_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
      flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
      ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    int saved = errno;
    ::close(fd);
    errno = saved;
    return ok;
  }
#endif

#ifdef _WIN32
  HANDLE handle_ = INVALID_HANDLE_VALUE;
#endif
  std::filesystem::path file_;
  bool made_ = false;
  std::string why_not_;
};

}  // namespace orvante::test
