/*
 * Lays out an uncompressed 24-bit BMP in one string. The size of the whole file is worked out and
 * checked first, then the string is made that long with zero bytes, and header fields and pixels
 * are stored into it by offset. Fields that are not stored, and the padding of each row, keep
 * their zeros.
 */
#include "bmp_encode.hpp"

#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace orvante_sim {

namespace {

void put_u16(std::string& out, std::size_t at, std::uint16_t v) {
  out[at] = static_cast<char>(v & 0xff);
  out[at + 1] = static_cast<char>(v >> 8);
}

void put_u32(std::string& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
}

}  // namespace

std::string encode_bmp(const vips::VImage& rgb) {
  if (rgb.bands() != 3 || rgb.format() != VIPS_FORMAT_UCHAR)
    throw std::invalid_argument("encode_bmp: need 3-band uchar");
  const std::size_t w = rgb.width(), h = rgb.height();
  // A width of 5 has 15 bytes of pixels, and (15 + 3) / 4 * 4 gives 16.
  const std::size_t row = (w * 3 + 3) / 4 * 4;  // rows are padded to 4 bytes
  const std::size_t header = 14 + 40;
  const std::size_t total = header + row * h;
  if (total > 0xffffffffu) throw std::invalid_argument("encode_bmp: too large");

  std::size_t len = 0;
  std::unique_ptr<void, decltype(&g_free)> mem(rgb.write_to_memory(&len), &g_free);
  const auto* px = static_cast<const std::uint8_t*>(mem.get());

  std::string out(total, '\0');
  out[0] = 'B';
  out[1] = 'M';
  put_u32(out, 2, static_cast<std::uint32_t>(total));
  put_u32(out, 10, static_cast<std::uint32_t>(header));
  put_u32(out, 14, 40);  // BITMAPINFOHEADER
  put_u32(out, 18, static_cast<std::uint32_t>(w));
  put_u32(out, 22, static_cast<std::uint32_t>(h));  // positive: bottom-up rows
  put_u16(out, 26, 1);
  put_u16(out, 28, 24);
  put_u32(out, 34, static_cast<std::uint32_t>(row * h));
  put_u32(out, 38, 2835);  // 72 dpi
  put_u32(out, 42, 2835);

  for (std::size_t y = 0; y < h; ++y) {
    // File row 0 takes the last picture row and file row h - 1 the first; the source rows have no
    // padding.
    const std::uint8_t* src = px + (h - 1 - y) * w * 3;
    char* dst = out.data() + header + y * row;
    for (std::size_t x = 0; x < w; ++x) {
      // BMP keeps blue first, so the red and blue bytes change places.
      dst[3 * x] = static_cast<char>(src[3 * x + 2]);
      dst[3 * x + 1] = static_cast<char>(src[3 * x + 1]);
      dst[3 * x + 2] = static_cast<char>(src[3 * x]);
    }
  }
  return out;
}

}  // namespace orvante_sim
