#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "base/regular_file.hpp"

namespace orvante {

// Buffered reads from the start of an opened regular file, front to back, in
// blocks large enough for a decoder's fast path. Reads go through the file's
// own offset-taking read, so the descriptor's position does not matter. A
// read error throws DecodeError; the end of the file does not.
class SequentialReader {
 public:
  explicit SequentialReader(const RegularFile& file);
  // Opens path first (without blocking, a regular file only); a file that
  // cannot be opened or is not regular throws DecodeError with the reason.
  explicit SequentialReader(const std::filesystem::path& path);
  SequentialReader(const SequentialReader&) = delete;
  SequentialReader& operator=(const SequentialReader&) = delete;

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

  std::optional<RegularFile> owned_;
  const RegularFile* file_;
  std::vector<unsigned char> buffer_;
  size_t pos_ = 0, end_ = 0;
  uint64_t consumed_ = 0;  // bytes taken from the file into the buffer
  bool at_end_ = false;
};

}  // namespace orvante
