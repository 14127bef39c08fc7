/*
 * Serves a file's bytes in order through a 256 KB buffer, with consumed_ as the offset of the next
 * block to ask for. read and skip use up the buffer before fill replaces it. Once at_end_ is set
 * the file is not asked again, and what is left in the buffer is still served.
 */
#include "pipeline/sequential_reader.hpp"

#include <algorithm>
#include <cstring>
#include <exception>
#include <string>

#include "pipeline/image_decode.hpp"

namespace orvante {

namespace {

constexpr size_t BUFFER_BYTES = size_t{256} * 1024;

RegularFile open_for_decoding(const std::filesystem::path& path) {
  try {
    return open_regular_file_nonblocking(path);
  } catch (const DecodeError&) {
    // Passed on unchanged; other standard exceptions become a DecodeError with the same text.
    throw;
  } catch (const std::exception& e) {
    throw DecodeError(e.what());
  }
}

}  // namespace

// The file is borrowed and must outlive the reader.
SequentialReader::SequentialReader(const RegularFile& file) : file_(&file), buffer_(BUFFER_BYTES) {}

SequentialReader::SequentialReader(const std::filesystem::path& path)
    : owned_(open_for_decoding(path)), file_(&*owned_), buffer_(BUFFER_BYTES) {}

size_t SequentialReader::read_direct(unsigned char* dst, size_t n) {
  size_t got = 0;
  try {
    got = file_->read_at(static_cast<std::int64_t>(consumed_), dst, n);
  } catch (const std::exception& e) {
    throw DecodeError(std::string("read error: ") + e.what());
  }
  consumed_ += got;
  // A short count is taken as the end, so a 300 KB file needs two fills, of 256 and 44 KB, and no
  // empty third read.
  if (got < n) at_end_ = true;
  return got;
}

bool SequentialReader::fill() {
  if (at_end_) return false;
  pos_ = end_ = 0;
  end_ = read_direct(buffer_.data(), buffer_.size());
  return end_ > 0;
}

size_t SequentialReader::read(void* dst, size_t n) {
  auto* out = static_cast<unsigned char*>(dst);
  size_t done = 0;
  while (done < n) {
    // Smaller remainders go through the buffer, so that many short reads share one call to the
    // file.
    if (pos_ == end_ && n - done >= buffer_.size() && !at_end_) {
      // A large read bypasses the buffer.
      const size_t got = read_direct(out + done, n - done);
      done += got;
      if (got == 0 || at_end_) break;
      continue;
    }
    if (pos_ == end_ && !fill()) break;
    const size_t take = std::min(n - done, end_ - pos_);
    std::memcpy(out + done, buffer_.data() + pos_, take);
    pos_ += take;
    done += take;
  }
  return done;
}

void SequentialReader::skip(uint64_t n) {
  while (n > 0) {
    if (pos_ == end_ && !fill()) return;
    const size_t take = static_cast<size_t>(std::min<uint64_t>(n, end_ - pos_));
    pos_ += take;
    n -= take;
  }
}

}  // namespace orvante
