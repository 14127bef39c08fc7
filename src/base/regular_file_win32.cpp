#ifdef _WIN32

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "base/long_path.hpp"
#include "base/regular_file.hpp"

namespace orvante {

RegularFile::RegularFile(RegularFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)), size_(other.size_) {}

RegularFile& RegularFile::operator=(RegularFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) _close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    size_ = other.size_;
  }
  return *this;
}

RegularFile::~RegularFile() {
  if (fd_ >= 0) _close(fd_);
}

std::size_t RegularFile::read_at(std::int64_t offset, void* into, std::size_t n) const {
  if (_lseeki64(fd_, offset, SEEK_SET) < 0) throw std::system_error(errno, std::generic_category());
  std::size_t got = 0;
  while (got < n) {
    const std::size_t chunk = std::min<std::size_t>(n - got, 1u << 30);
    const int r = _read(fd_, static_cast<char*>(into) + got, static_cast<unsigned>(chunk));
    if (r < 0) throw std::system_error(errno, std::generic_category());
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  return got;
}

void RegularFile::rewind() const {
  if (_lseeki64(fd_, 0, SEEK_SET) < 0) throw std::system_error(errno, std::generic_category());
}

RegularFile open_regular_file_nonblocking(const std::filesystem::path& path) {
  // Opening does not wait for a device; what it is is asked of the handle:
  // "CON", "COM1" and the like are character devices whose reads would. The
  // literal form, as the scan lists: "CON.jpg" is then that file, not the
  // console, and a folder "run." keeps its dot.
  HANDLE h = CreateFileW(extended_length_path(path.native()).c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) throw std::system_error(static_cast<int>(GetLastError()), std::system_category());
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    CloseHandle(h);
    throw std::runtime_error("not a regular file");
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDONLY | _O_BINARY);
  if (fd < 0) {
    CloseHandle(h);
    throw std::system_error(EMFILE, std::generic_category());
  }
  const std::int64_t size =
      (static_cast<std::int64_t>(info.nFileSizeHigh) << 32) | static_cast<std::int64_t>(info.nFileSizeLow);
  return RegularFile(fd, size);
}

}  // namespace orvante

#endif  // _WIN32
