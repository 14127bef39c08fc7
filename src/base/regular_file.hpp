#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace orvante {

// A file opened for reading and known, from the opened descriptor itself, to
// be a regular file. Opening never waits: a FIFO, a device or a socket that
// carries a picture's name is refused instead of holding the thread in open
// or read for ever, and a name swapped for one of those after a check by
// name cannot slip past, since the check is made on what was opened.
class RegularFile {
 public:
  RegularFile(RegularFile&& other) noexcept;
  RegularFile& operator=(RegularFile&& other) noexcept;
  RegularFile(const RegularFile&) = delete;
  RegularFile& operator=(const RegularFile&) = delete;
  ~RegularFile();

  // A C runtime descriptor (POSIX, or the Windows CRT's), open for reading
  // in blocking mode; owned by this object.
  int descriptor() const { return fd_; }
  // The size when it was opened.
  std::int64_t size() const { return size_; }

  // Reads up to n bytes at offset; fewer only at the end of the file. The
  // file position afterwards is unspecified: rewind() before handing the
  // descriptor to a reader that starts where the position is.
  // Throws std::system_error.
  std::size_t read_at(std::int64_t offset, void* into, std::size_t n) const;
  void rewind() const;

 private:
  friend RegularFile open_regular_file_nonblocking(const std::filesystem::path& path);
  RegularFile(int fd, std::int64_t size) : fd_(fd), size_(size) {}
  int fd_ = -1;
  std::int64_t size_ = 0;
};

// Throws std::system_error with the system's text when the file cannot be
// opened, and std::runtime_error "not a regular file" when what was opened
// is anything else.
RegularFile open_regular_file_nonblocking(const std::filesystem::path& path);

}  // namespace orvante
