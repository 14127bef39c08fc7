#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace orvante {

// Sequential reads from one regular file, buffered. Opening never blocks (a
// FIFO or a device under an image's name is refused, not waited on) and the
// descriptor is checked after opening, so a name swapped meanwhile cannot
// slip a FIFO in. Throws DecodeError when the file cannot be opened or is
// not a regular file; a read error also throws, the end of the file does not.
class RegularFile {
 public:
  explicit RegularFile(const std::filesystem::path& path);
  ~RegularFile();
  RegularFile(const RegularFile&) = delete;
  RegularFile& operator=(const RegularFile&) = delete;

  // Up to n bytes into dst; fewer only at the end of the file.
  size_t read(void* dst, size_t n);
  // The next byte, or -1 at the end of the file.
  int byte() {
    if (pos_ == end_ && !fill()) return -1;
    return buffer_[pos_++];
  }
  // Moves forward by n bytes (or to the end of the file).
  void skip(uint64_t n);
  // Bytes read so far.
  uint64_t offset() const { return consumed_ - (end_ - pos_); }

 private:
  bool fill();
  size_t read_direct(unsigned char* dst, size_t n);

  int fd_ = -1;
  std::vector<unsigned char> buffer_;
  size_t pos_ = 0, end_ = 0;
  uint64_t consumed_ = 0;  // bytes taken from the file into the buffer
  bool at_end_ = false;
};

}  // namespace orvante
