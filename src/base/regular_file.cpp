/*
 * Opens a path without blocking, checks with fstat on the descriptor itself that it is a regular
 * file, then restores blocking mode and hands the descriptor to a RegularFile, which closes it.
 * Reads go through pread and leave the file position alone, so rewind matters only to other users
 * of the descriptor. System call failures are thrown with their errno value.
 */
#ifndef _WIN32

#include "base/regular_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace orvante {

// The source is left with -1, so its destructor closes nothing.
RegularFile::RegularFile(RegularFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)), size_(other.size_) {}

RegularFile& RegularFile::operator=(RegularFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    size_ = other.size_;
  }
  return *this;
}

RegularFile::~RegularFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::size_t RegularFile::read_at(std::int64_t offset, void* into, std::size_t n) const {
  std::size_t got = 0;
  while (got < n) {
    // pread may return less than asked: with n = 100 and 60 bytes got, the next call asks for 40
    // at offset + 60.
    const ssize_t r = ::pread(fd_, static_cast<char*>(into) + got, n - got,
                              static_cast<off_t>(offset + static_cast<std::int64_t>(got)));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) throw std::system_error(errno, std::generic_category());
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  return got;
}

void RegularFile::rewind() const {
  if (::lseek(fd_, 0, SEEK_SET) < 0) throw std::system_error(errno, std::generic_category());
}

RegularFile open_regular_file_nonblocking(const std::filesystem::path& path) {
  // O_NONBLOCK: opening a FIFO for reading otherwise waits for a writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) throw std::system_error(errno, std::generic_category());
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    // Saved first, since close may overwrite errno.
    const int code = errno;
    ::close(fd);
    throw std::system_error(code, std::generic_category());
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    throw std::runtime_error("not a regular file");
  }
  // Readers of a regular file expect blocking reads, as a network file
  // system may otherwise answer "try again".
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    const int code = errno;
    ::close(fd);
    throw std::system_error(code, std::generic_category());
  }
  return RegularFile(fd, static_cast<std::int64_t>(st.st_size));
}

}  // namespace orvante

#endif  // !_WIN32
