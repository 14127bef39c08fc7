/*
 * Opens a path, checks the type of what was opened and then serves its bytes front to back from a
 * 256 KB buffer. Bytes between pos_ and end_ are handed out first, and fill loads the next block
 * once the two meet. Both fill and large reads go through read_direct, which alone advances
 * consumed_ and sets at_end_.
 */
#include "pipeline/regular_file.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "pipeline/image_decode.hpp"

namespace orvante {

namespace {

constexpr size_t BUFFER_BYTES = 256 * 1024;

std::string errno_text(int code) { return std::error_code(code, std::generic_category()).message(); }

}  // namespace

RegularFile::RegularFile(const std::filesystem::path& path) : buffer_(BUFFER_BYTES) {
#ifdef _WIN32
  fd_ = _wopen(path.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
  if (fd_ < 0) throw DecodeError(errno_text(errno));
  struct _stat64 st {};
  const bool stated = _fstat64(fd_, &st) == 0;
  const bool regular = stated && (st.st_mode & _S_IFMT) == _S_IFREG;
#else
  // With O_NONBLOCK the open of a FIFO that has no writer returns at once, so the type check below
  // gets to refuse it.
  fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) throw DecodeError(errno_text(errno));
  struct stat st {};
  const bool stated = ::fstat(fd_, &st) == 0;
  const bool regular = stated && S_ISREG(st.st_mode);
#endif
  if (!regular) {
    // Saved before the close, which may overwrite errno; 0 means the file was examined but has the
    // wrong type. The destructor does not run when a constructor throws, so the descriptor is
    // closed here.
    const int code = stated ? 0 : errno;
#ifdef _WIN32
    _close(fd_);
#else
    ::close(fd_);
#endif
    fd_ = -1;
    throw DecodeError(code ? "cannot read " + errno_text(code) : std::string("not a regular file"));
  }
}

RegularFile::~RegularFile() {
  if (fd_ < 0) return;
#ifdef _WIN32
  _close(fd_);
#else
  ::close(fd_);
#endif
}

size_t RegularFile::read_direct(unsigned char* dst, size_t n) {
  for (;;) {
#ifdef _WIN32
    // _read takes an unsigned count and returns an int, hence the cap of 1 GiB a call.
    const int got = _read(fd_, dst, static_cast<unsigned>(std::min<size_t>(n, 1u << 30)));
#else
    const ssize_t got = ::read(fd_, dst, n);
#endif
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw DecodeError("read error: " + errno_text(errno));
    consumed_ += static_cast<size_t>(got);
    if (got == 0) at_end_ = true;
    return static_cast<size_t>(got);
  }
}

bool RegularFile::fill() {
  if (at_end_) return false;
  pos_ = end_ = 0;
  end_ = read_direct(buffer_.data(), buffer_.size());
  return end_ > 0;
}

size_t RegularFile::read(void* dst, size_t n) {
  auto* out = static_cast<unsigned char*>(dst);
  size_t done = 0;
  while (done < n) {
    // Only with the buffer drained, or bytes would come out of order: with 10 KB buffered, a 300
    // KB read copies those first, then asks the file directly for 290 KB.
    if (pos_ == end_ && n - done >= buffer_.size() && !at_end_) {
      // A large read bypasses the buffer.
      const size_t got = read_direct(out + done, n - done);
      if (got == 0) break;
      done += got;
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

// Reads and discards instead of seeking, which keeps offset() right; going past the end just stops
// there.
void RegularFile::skip(uint64_t n) {
  while (n > 0) {
    if (pos_ == end_ && !fill()) return;
    const size_t take = static_cast<size_t>(std::min<uint64_t>(n, end_ - pos_));
    pos_ += take;
    n -= take;
  }
}

}  // namespace orvante
