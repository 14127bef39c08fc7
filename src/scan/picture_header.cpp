#include "scan/picture_header.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string_view>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#endif

#include "scan/exif_orientation.hpp"

namespace orvante {

namespace {

// A JPEG frame header follows its EXIF and colour profile blocks.
constexpr size_t kMaxHeaderBytes = 256 << 10;

uint32_t be16(const unsigned char* p) { return uint32_t(p[0]) << 8 | p[1]; }
uint32_t be32(const unsigned char* p) { return be16(p) << 16 | be16(p + 2); }
uint32_t le16(const unsigned char* p) { return uint32_t(p[1]) << 8 | p[0]; }
uint32_t le32(const unsigned char* p) { return le16(p + 2) << 16 | le16(p); }

// As shown: orientations 5 to 8 turn the picture by a quarter.
SizePair as_shown(SizePair stored, int orientation) {
  if (orientation >= 5 && orientation <= 8) std::swap(stored.w, stored.h);
  return stored;
}

std::string_view bytes_at(const std::vector<unsigned char>& b, size_t at, size_t n) {
  return {reinterpret_cast<const char*>(b.data()) + at, n};
}

// The orientation comes from the first EXIF block before the first scan,
// as for the renditions, also one after the frame header.
std::optional<SizePair> jpeg_size(const std::vector<unsigned char>& b) {
  std::optional<SizePair> frame;
  std::optional<int> orientation;
  size_t i = 2;
  while (i + 4 <= b.size()) {
    if (b[i] != 0xFF) break;
    unsigned char marker = b[i + 1];
    if (marker == 0xFF) {  // fill byte
      ++i;
      continue;
    }
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {  // no length
      i += 2;
      continue;
    }
    if (marker == 0xDA || marker == 0xD9) break;
    const size_t length = be16(&b[i + 2]);
    if (length < 2) break;
    const bool frame_marker = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame_marker && !frame) {
      if (i + 9 > b.size()) break;
      const int h = int(be16(&b[i + 5])), w = int(be16(&b[i + 7]));
      if (w <= 0 || h <= 0) return std::nullopt;
      frame = SizePair{w, h};
    }
    // An EXIF block: "Exif" and two bytes, then its TIFF structure.
    if (marker == 0xE1 && !orientation && length > 8 && i + 8 <= b.size() && bytes_at(b, i + 4, 4) == "Exif") {
      const size_t start = std::min(i + 10, b.size());
      orientation = exif_orientation(bytes_at(b, start, std::min(i + 2 + length, b.size()) - start));
    }
    i += 2 + length;
  }
  if (!frame) return std::nullopt;
  return as_shown(*frame, orientation.value_or(0));
}

// The orientation of the first eXIf chunk before the pixel data, as for the
// renditions: the decoder has read its header by the time a later one comes.
std::optional<SizePair> png_size(const std::vector<unsigned char>& b) {
  if (b.size() < 24 || b[12] != 'I' || b[13] != 'H' || b[14] != 'D' || b[15] != 'R') return std::nullopt;
  uint32_t w = be32(&b[16]), h = be32(&b[20]);
  if (w == 0 || h == 0 || w > 0x7fffffff || h > 0x7fffffff) return std::nullopt;
  int orientation = 0;
  size_t i = 8;
  while (i + 8 <= b.size()) {
    const uint32_t length = be32(&b[i]);
    const std::string_view type = bytes_at(b, i + 4, 4);
    if (length > 0x7fffffff || type == "IDAT" || type == "IEND") break;
    if (type == "eXIf") {
      orientation = exif_orientation(bytes_at(b, i + 8, std::min<size_t>(length, b.size() - (i + 8))));
      break;
    }
    i += 12 + size_t(length);
  }
  return as_shown(SizePair{int(w), int(h)}, orientation);
}

std::optional<SizePair> bmp_size(const std::vector<unsigned char>& b) {
  if (b.size() < 26) return std::nullopt;
  const uint32_t info = le32(&b[14]);
  long long w = 0, h = 0;
  if (info == 12) {  // the old core header: 16-bit sides
    w = int16_t(le16(&b[18]));
    h = int16_t(le16(&b[20]));
  } else {
    w = int32_t(le32(&b[18]));
    h = int32_t(le32(&b[22]));
  }
  h = std::llabs(h);  // a negative height is a top-down picture
  if (w <= 0 || h <= 0 || h > 0x7fffffff) return std::nullopt;
  return SizePair{int(w), int(h)};
}

// The file's first bytes; only a regular file is read, and it is opened
// without blocking so that a FIFO put in a picture's place cannot hold the
// caller.
std::optional<std::vector<unsigned char>> read_head(const std::filesystem::path& file, size_t max) {
  std::vector<unsigned char> b(max);
  size_t got = 0;
#ifndef _WIN32
  int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  while (got < max) {
    ssize_t n = ::read(fd, b.data() + got, max - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += size_t(n);
  }
  ::close(fd);
#else
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  in.read(reinterpret_cast<char*>(b.data()), std::streamsize(max));
  got = size_t(in.gcount());
#endif
  b.resize(got);
  return b;
}

}  // namespace

std::optional<SizePair> picture_pixel_size(const std::filesystem::path& file) {
  std::optional<std::vector<unsigned char>> head = read_head(file, kMaxHeaderBytes);
  if (!head) return std::nullopt;
  const std::vector<unsigned char>& b = *head;
  if (b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return jpeg_size(b);
  static const unsigned char png_sig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (b.size() >= 8 && std::equal(png_sig, png_sig + 8, b.begin())) return png_size(b);
  if (b.size() >= 2 && b[0] == 'B' && b[1] == 'M') return bmp_size(b);
  return std::nullopt;
}

}  // namespace orvante
