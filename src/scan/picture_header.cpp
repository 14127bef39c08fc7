#include "scan/picture_header.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#endif

namespace orvante {

namespace {

// A JPEG frame header follows its EXIF and colour profile blocks.
constexpr size_t kMaxHeaderBytes = 256 << 10;

uint32_t be16(const unsigned char* p) { return uint32_t(p[0]) << 8 | p[1]; }
uint32_t be32(const unsigned char* p) { return be16(p) << 16 | be16(p + 2); }
uint32_t le16(const unsigned char* p) { return uint32_t(p[1]) << 8 | p[0]; }
uint32_t le32(const unsigned char* p) { return le16(p + 2) << 16 | le16(p); }

// The EXIF orientation in an APP1 block's data (after its length), 1 when
// there is none or it cannot be read.
int exif_orientation(const unsigned char* d, size_t n) {
  if (n < 14 || std::memcmp(d, "Exif\0\0", 6) != 0) return 1;
  const unsigned char* t = d + 6;
  const size_t tn = n - 6;
  const bool le = t[0] == 'I' && t[1] == 'I';
  if (!le && !(t[0] == 'M' && t[1] == 'M')) return 1;
  auto u16 = [&](size_t at) { return le ? le16(t + at) : be16(t + at); };
  auto u32 = [&](size_t at) { return le ? le32(t + at) : be32(t + at); };
  const size_t ifd = u32(4);
  if (ifd + 2 > tn) return 1;
  const size_t entries = u16(ifd);
  for (size_t k = 0; k < entries; ++k) {
    const size_t e = ifd + 2 + 12 * k;
    if (e + 12 > tn) return 1;
    if (u16(e) == 0x0112 && u16(e + 2) == 3) return int(u16(e + 8));
  }
  return 1;
}

std::optional<SizePair> jpeg_size(const std::vector<unsigned char>& b) {
  int orientation = 1;
  size_t i = 2;
  while (i + 4 <= b.size()) {
    if (b[i] != 0xFF) return std::nullopt;
    unsigned char marker = b[i + 1];
    if (marker == 0xFF) {  // fill byte
      ++i;
      continue;
    }
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {  // no length
      i += 2;
      continue;
    }
    const size_t length = be16(&b[i + 2]);
    if (length < 2) return std::nullopt;
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      if (i + 9 > b.size()) return std::nullopt;
      int h = int(be16(&b[i + 5])), w = int(be16(&b[i + 7]));
      if (w <= 0 || h <= 0) return std::nullopt;
      // As shown: orientations 5 to 8 turn the picture by a quarter.
      if (orientation >= 5 && orientation <= 8) std::swap(w, h);
      return SizePair{w, h};
    }
    if (marker == 0xE1 && orientation == 1 && i + 2 + length <= b.size())
      orientation = exif_orientation(&b[i + 4], length - 2);
    if (marker == 0xDA || marker == 0xD9) return std::nullopt;  // data before any frame header
    i += 2 + length;
  }
  return std::nullopt;
}

std::optional<SizePair> png_size(const std::vector<unsigned char>& b) {
  if (b.size() < 24 || b[12] != 'I' || b[13] != 'H' || b[14] != 'D' || b[15] != 'R') return std::nullopt;
  uint32_t w = be32(&b[16]), h = be32(&b[20]);
  if (w == 0 || h == 0 || w > 0x7fffffff || h > 0x7fffffff) return std::nullopt;
  return SizePair{int(w), int(h)};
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
