#include "pipeline/bmp_reader.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "pipeline/image_decode.hpp"
#include "pipeline/memory_image.hpp"
#include "pipeline/rendition.hpp"
#include "pipeline/sequential_reader.hpp"

namespace orvante {

namespace {

enum Compression : uint32_t { RGB = 0, RLE8 = 1, RLE4 = 2, BITFIELDS = 3 };

using Rgb = std::array<unsigned char, 3>;

struct Header {
  int width = 0, height = 0;  // height as a count of rows
  bool top_down = false;
  int bits = 0;
  uint32_t compression = RGB;
  std::array<uint32_t, 3> masks{};  // red, green, blue
  std::array<Rgb, 256> palette{};   // entries beyond the file's are black
};

[[noreturn]] void bad_header(const std::string& why) { throw DecodeError("cannot read BMP header: " + why); }

uint32_t u32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
uint16_t u16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

void read_exactly(SequentialReader& in, unsigned char* dst, size_t n, const char* what) {
  if (in.read(dst, n) != n) bad_header(std::string("file ends inside the ") + what);
}

// Reads everything up to the first pixel and leaves `in` there.
Header read_header(SequentialReader& in) {
  std::array<unsigned char, 18> head{};  // file header and the info header's size
  read_exactly(in, head.data(), head.size(), "header");
  if (head[0] != 'B' || head[1] != 'M') bad_header("no BM signature");
  const uint64_t pixel_offset = u32(&head[10]);
  const uint32_t info_size = u32(&head[14]);

  Header h;
  bool core = false;
  int64_t height = 0;
  uint32_t colours_used = 0;
  if (info_size == 12) {
    core = true;
    std::array<unsigned char, 8> info{};
    read_exactly(in, info.data(), info.size(), "header");
    h.width = u16(&info[0]);
    height = u16(&info[2]);
    h.bits = u16(&info[6]);
  } else if (info_size >= 40 && info_size <= 4096) {
    std::vector<unsigned char> info(info_size - 4);
    read_exactly(in, info.data(), info.size(), "header");
    h.width = static_cast<int32_t>(u32(&info[0]));
    height = static_cast<int32_t>(u32(&info[4]));
    h.bits = u16(&info[10]);
    h.compression = u32(&info[12]);
    colours_used = u32(&info[28]);
    // The version 2 to 5 headers carry the masks themselves; the OS/2 one of
    // 64 bytes has other fields there.
    if (info_size >= 52 && info_size != 64) h.masks = {u32(&info[36]), u32(&info[40]), u32(&info[44])};
  } else {
    bad_header("info header of " + std::to_string(info_size) + " bytes");
  }

  if (h.bits != 1 && h.bits != 4 && h.bits != 8 && h.bits != 16 && h.bits != 24 && h.bits != 32)
    bad_header(std::to_string(h.bits) + " bits per pixel");
  const bool fits = h.compression == RGB || (h.compression == RLE8 && h.bits == 8) ||
                    (h.compression == RLE4 && h.bits == 4) ||
                    (h.compression == BITFIELDS && (h.bits == 16 || h.bits == 32));
  if (!fits) bad_header("compression " + std::to_string(h.compression) + " at " + std::to_string(h.bits) + " bits");

  h.top_down = height < 0;
  const int64_t rows = height < 0 ? -height : height;
  // Refused before any pixel is read; INT_MIN rows has no positive form.
  check_pixel_bound(h.width, static_cast<int>(std::min<int64_t>(rows, INT_MAX)));
  h.height = static_cast<int>(rows);

  if (h.compression == BITFIELDS && (info_size == 40 || info_size == 64)) {
    std::array<unsigned char, 12> masks{};
    read_exactly(in, masks.data(), masks.size(), "colour masks");
    h.masks = {u32(&masks[0]), u32(&masks[4]), u32(&masks[8])};
  }
  if (h.compression != BITFIELDS || h.masks == std::array<uint32_t, 3>{}) {
    h.masks = h.bits == 16 ? std::array<uint32_t, 3>{0x7C00, 0x03E0, 0x001F}
                           : std::array<uint32_t, 3>{0xFF0000, 0x00FF00, 0x0000FF};
  }

  if (h.bits <= 8) {
    const uint32_t most = 1u << h.bits;
    uint64_t entries = !core && colours_used > 0 && colours_used < most ? colours_used : most;
    const uint64_t entry_bytes = core ? 3 : 4;
    // A table longer than the room before the pixels gives what fits.
    if (pixel_offset >= in.offset()) entries = std::min(entries, (pixel_offset - in.offset()) / entry_bytes);
    std::array<unsigned char, std::size_t{4} * 256> table{};
    read_exactly(in, table.data(), entries * entry_bytes, "palette");
    for (uint64_t i = 0; i < entries; ++i) {
      const unsigned char* e = &table[i * entry_bytes];
      h.palette[i] = {e[2], e[1], e[0]};
    }
  }
  // An offset inside the headers is taken to mean "right after them".
  if (pixel_offset > in.offset()) in.skip(pixel_offset - in.offset());
  return h;
}

// Turns one channel of a bit-field pixel into 8 bits, the full range of the
// field mapped onto 0..255.
class Channel {
 public:
  explicit Channel(uint32_t mask) : mask_(mask), shift_(mask ? std::countr_zero(mask) : 0) {
    const uint32_t top = mask >> shift_;
    top_ = top;
    if (top != 255 && top != 0 && top <= 0xFFFF) {
      table_.resize(top + 1);
      for (uint32_t v = 0; v <= top; ++v) table_[v] = static_cast<unsigned char>((v * 255ULL + top / 2) / top);
    }
  }
  unsigned char operator()(uint32_t pixel) const {
    const uint32_t v = (pixel & mask_) >> shift_;
    if (top_ == 255) return static_cast<unsigned char>(v);
    if (!table_.empty()) return table_[v];
    return top_ ? static_cast<unsigned char>((v * 255ULL + top_ / 2) / top_) : 0;
  }

 private:
  uint32_t mask_;
  int shift_;
  uint32_t top_ = 0;
  std::vector<unsigned char> table_;
};

// Averages each factor x factor block of the rows it is given into one
// pixel of `out` (8-bit RGB, ceil(w / factor) x ceil(h / factor), zeroed by
// the caller). Rows may come in either direction but each block's rows
// together; a row never given counts as black.
class ShrinkSink {
 public:
  ShrinkSink(int w, int h, int factor, unsigned char* out)
      : w_(w), h_(h), s_(factor), out_w_((w + factor - 1) / factor), out_(out) {
    if (s_ > 1) sums_.assign(static_cast<size_t>(out_w_) * 3, 0);
  }

  void put_row(int y, const unsigned char* rgb) {
    if (s_ == 1) {
      std::memcpy(out_ + static_cast<size_t>(y) * w_ * 3, rgb, static_cast<size_t>(w_) * 3);
      return;
    }
    const int cell_row = y / s_;
    if (cell_row != cell_row_) flush();
    cell_row_ = cell_row;
    uint32_t* sum = sums_.data();
    for (int x0 = 0; x0 < w_; x0 += s_, sum += 3) {
      const unsigned char* p = rgb + static_cast<size_t>(x0) * 3;
      const unsigned char* end = rgb + static_cast<size_t>(std::min(x0 + s_, w_)) * 3;
      uint32_t r = 0, g = 0, b = 0;
      for (; p < end; p += 3) {
        r += p[0];
        g += p[1];
        b += p[2];
      }
      sum[0] += r;
      sum[1] += g;
      sum[2] += b;
    }
  }

  void flush() {
    if (cell_row_ < 0) return;
    const uint32_t rows = static_cast<uint32_t>(std::min(s_, h_ - cell_row_ * s_));
    unsigned char* o = out_ + static_cast<size_t>(cell_row_) * out_w_ * 3;
    for (int cx = 0; cx < out_w_; ++cx) {
      const uint32_t area = rows * static_cast<uint32_t>(std::min(s_, w_ - cx * s_));
      for (int c = 0; c < 3; ++c) {
        uint32_t& sum = sums_[static_cast<size_t>(cx) * 3 + c];
        o[cx * 3 + c] = static_cast<unsigned char>((sum + area / 2) / area);
        sum = 0;
      }
    }
    cell_row_ = -1;
  }

 private:
  int w_, h_, s_, out_w_;
  unsigned char* out_;
  std::vector<uint32_t> sums_;
  int cell_row_ = -1;
};

// One stored row (its first `bytes` bytes present) as RGB; pixels the bytes
// do not reach stay black.
void convert_row(const Header& h, const std::array<Channel, 3>& channels, const unsigned char* raw, size_t bytes,
                 unsigned char* rgb) {
  const int w = h.width;
  const int have = static_cast<int>(std::min<uint64_t>(w, bytes * 8 / static_cast<unsigned>(h.bits)));
  std::memset(rgb + static_cast<size_t>(have) * 3, 0, static_cast<size_t>(w - have) * 3);
  switch (h.bits) {
    case 24:
      for (int x = 0; x < have; ++x, raw += 3, rgb += 3) {
        rgb[0] = raw[2];
        rgb[1] = raw[1];
        rgb[2] = raw[0];
      }
      return;
    case 32:
      for (int x = 0; x < have; ++x, raw += 4, rgb += 3) {
        const uint32_t p = u32(raw);
        rgb[0] = channels[0](p);
        rgb[1] = channels[1](p);
        rgb[2] = channels[2](p);
      }
      return;
    case 16:
      for (int x = 0; x < have; ++x, raw += 2, rgb += 3) {
        const uint32_t p = u16(raw);
        rgb[0] = channels[0](p);
        rgb[1] = channels[1](p);
        rgb[2] = channels[2](p);
      }
      return;
    default: {
      const int per_byte = 8 / h.bits;
      const unsigned index_mask = (1u << h.bits) - 1;
      for (int x = 0; x < have; ++x, rgb += 3) {
        const int shift = 8 - h.bits * (x % per_byte + 1);
        const Rgb& c = h.palette[(raw[x / per_byte] >> shift) & index_mask];
        std::memcpy(rgb, c.data(), 3);
      }
    }
  }
}

void read_uncompressed(SequentialReader& in, const Header& h, ShrinkSink& sink) {
  const std::array<Channel, 3> channels{Channel(h.masks[0]), Channel(h.masks[1]), Channel(h.masks[2])};
  const size_t stride = ((static_cast<size_t>(h.width) * h.bits + 31) / 32) * 4;
  std::vector<unsigned char> raw(stride), rgb(static_cast<size_t>(h.width) * 3);
  for (int i = 0; i < h.height; ++i) {
    const size_t got = in.read(raw.data(), stride);
    if (got == 0) return;  // the rest of the picture is not in the file
    convert_row(h, channels, raw.data(), got, rgb.data());
    sink.put_row(h.top_down ? i : h.height - 1 - i, rgb.data());
    if (got < stride) return;
  }
}

// Run-length data: runs, literal stretches, line ends and jumps. Pixels a
// jump passes over, and those after the data ends, are black.
void read_rle(SequentialReader& in, const Header& h, ShrinkSink& sink) {
  const bool four = h.compression == RLE4;
  const int w = h.width;
  std::vector<unsigned char> rgb(static_cast<size_t>(w) * 3, 0);
  int row = 0, x = 0;
  bool touched = false;
  auto set = [&](int at, unsigned index) {
    std::memcpy(&rgb[static_cast<size_t>(at) * 3], h.palette[index].data(), 3);
    touched = true;
  };
  auto end_row = [&] {
    if (touched) {
      sink.put_row(h.top_down ? row : h.height - 1 - row, rgb.data());
      std::fill(rgb.begin(), rgb.end(), 0);
      touched = false;
    }
  };
  std::array<unsigned char, 256> literal{};
  while (row < h.height) {
    const int count = in.byte();
    const int value = in.byte();
    if (value < 0) break;
    if (count > 0) {
      const int n = std::min(count, std::max(0, w - x));
      for (int k = 0; k < n; ++k) set(x + k, four ? (k % 2 ? value & 0xF : value >> 4) : value);
      x = std::min(x + count, w);  // beyond the row nothing is drawn
    } else if (value == 0) {       // end of line
      end_row();
      ++row;
      x = 0;
    } else if (value == 1) {  // end of picture
      break;
    } else if (value == 2) {  // jump right and up
      const int dx = in.byte();
      const int dy = in.byte();
      if (dy < 0) break;
      if (dy > 0) end_row();
      row += dy;
      x = std::min(x + dx, w);
    } else {  // literal pixels, padded to a 16-bit boundary
      const size_t bytes = four ? (static_cast<size_t>(value) + 1) / 2 : static_cast<size_t>(value);
      const size_t got = in.read(literal.data(), bytes + bytes % 2);
      const int pixels = static_cast<int>(std::min<size_t>(value, four ? got * 2 : got));
      const int n = std::min(pixels, std::max(0, w - x));
      for (int k = 0; k < n; ++k) set(x + k, four ? (k % 2 ? literal[k / 2] & 0xF : literal[k / 2] >> 4) : literal[k]);
      x = std::min(x + value, w);
      if (got < bytes) break;
    }
  }
  if (row < h.height) end_row();
}

}  // namespace

int bmp_shrink_for(SizePair declared, SizePair target) {
  const long long tw = std::max(target.w, 1), th = std::max(target.h, 1);
  const long long s = std::min(declared.w / (2 * tw), declared.h / (2 * th));
  return static_cast<int>(std::max(1LL, s));
}

namespace {

BmpPicture read_bmp_from(SequentialReader& in, SizePair box) {
  const Header h = read_header(in);
  BmpPicture out;
  out.declared = {h.width, h.height};
  out.factor = bmp_shrink_for(out.declared, fit_size(box, out.declared));
  const int s = out.factor;
  const int w = (h.width + s - 1) / s, rows = (h.height + s - 1) / s;
  const size_t bytes = static_cast<size_t>(w) * rows * 3;
  // calloc: the part of a bomb that its file never reaches stays untouched
  // zero pages.
  auto* pixels = static_cast<unsigned char*>(std::calloc(bytes, 1));
  if (!pixels) throw std::bad_alloc();
  try {
    ShrinkSink sink(h.width, h.height, s, pixels);
    if (h.compression == RLE8 || h.compression == RLE4) {
      read_rle(in, h, sink);
    } else {
      read_uncompressed(in, h, sink);
    }
    sink.flush();
  } catch (...) {
    std::free(pixels);
    throw;
  }
  out.image = rgb_image_owning(pixels, w, rows);
  return out;
}

}  // namespace

BmpPicture read_bmp(const RegularFile& file, SizePair box) {
  SequentialReader in(file);
  return read_bmp_from(in, box);
}

BmpPicture read_bmp(const std::filesystem::path& src, SizePair box) {
  SequentialReader in(src);
  return read_bmp_from(in, box);
}

}  // namespace orvante
