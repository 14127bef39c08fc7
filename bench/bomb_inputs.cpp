/*
 * Builds each benchmark input in memory and writes it once, skipping names that already exist in
 * the folder. The large PNGs are assembled chunk by chunk here, with zlib packing zeros in pieces
 * so that the raw picture is never held whole. The small EXIF pictures are encoded by libvips and
 * then cut open to take a hand-made block. Both ways share the big-endian helpers, as PNG, JPEG
 * segments and the TIFF block written here all use that byte order.
 */
#include "bomb_inputs.hpp"

#include <zlib.h>
#include <vips/vips8>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace bench {

namespace fs = std::filesystem;

namespace {

std::string be32(std::uint32_t v) {
  return {char(v >> 24), char((v >> 16) & 0xFF), char((v >> 8) & 0xFF), char(v & 0xFF)};
}
std::string be16(unsigned v) { return {char(v >> 8), char(v & 0xFF)}; }

// The length counts the data alone, while the CRC runs over type and data, so it is carried from
// the first call into the second.
std::string png_chunk(const std::string& type, const std::string& data) {
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type.data()), static_cast<uInt>(type.size()));
  crc = crc32(crc, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
  return be32(static_cast<std::uint32_t>(data.size())) + type + data + be32(static_cast<std::uint32_t>(crc));
}

// Bytes of the filtered scanlines: all zero (filter "none", black and, with
// alpha, transparent), so a few hundred KB of file carry the whole picture.
long long raw_length(long long w, long long h, long long bytes_per_pixel, bool interlaced) {
  // Each scanline has one filter byte ahead of its pixels.
  if (!interlaced) return h * (1 + w * bytes_per_pixel);
  static constexpr int pass[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                     {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
  long long total = 0;
  for (const auto& p : pass) {
    // Columns of this pass, rounded up: 11000 wide from column 4 in steps of 8 gives 11003 / 8 =
    // 1375. A picture too narrow or too low for a pass adds nothing, not even filter bytes.
    const long long pw = w > p[0] ? (w - p[0] + p[2] - 1) / p[2] : 0;
    const long long ph = h > p[1] ? (h - p[1] + p[3] - 1) / p[3] : 0;
    if (pw > 0 && ph > 0) total += ph * (1 + pw * bytes_per_pixel);
  }
  return total;
}

// The caller must keep colour and channels in step (6 with 4, 2 with 3). A cut_after of 0 or more
// limits the raw bytes, but the header still declares the full side and the zlib stream is still
// ended properly.
void write_zero_png(const fs::path& p, int side, int depth, int colour, int channels, bool interlaced,
                    long long cut_after = -1) {
  std::string out = "\x89PNG\r\n\x1a\n";
  out += png_chunk("IHDR",
                   be32(side) + be32(side) + char(depth) + char(colour) + char(0) + char(0) + char(interlaced ? 1 : 0));
  z_stream z{};
  deflateInit(&z, 9);
  std::vector<unsigned char> zeros(1 << 20, 0), packed(1 << 20);
  long long left = raw_length(side, side, static_cast<long long>(channels) * depth / 8, interlaced);
  if (cut_after >= 0) left = std::min(left, cut_after);
  std::string idat;
  int flush = Z_NO_FLUSH;
  do {
    const long long n = std::min<long long>(left, static_cast<long long>(zeros.size()));
    left -= n;
    flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
    z.next_in = zeros.data();
    z.avail_in = static_cast<uInt>(n);
    // A full output buffer may mean that more is pending, so deflate is called again before the
    // next zeros are fed.
    do {
      z.next_out = packed.data();
      z.avail_out = static_cast<uInt>(packed.size());
      deflate(&z, flush);
      idat.append(reinterpret_cast<const char*>(packed.data()), packed.size() - z.avail_out);
    } while (z.avail_out == 0);
  } while (flush != Z_FINISH);
  deflateEnd(&z);
  for (size_t i = 0; i < idat.size(); i += 65536) out += png_chunk("IDAT", idat.substr(i, 65536));
  out += png_chunk("IEND", "");
  FILE* f = std::fopen(p.c_str(), "wb");
  if (!f || std::fwrite(out.data(), 1, out.size(), f) != out.size()) std::perror("write png");
  if (f) std::fclose(f);
}

// A first directory with an Orientation of 6 and, with pointers > 0, that
// many pointers back to itself, filling the block to 64 KB.
std::string exif_tiff(int pointers) {
  std::string t = "MM" + be16(42) + be32(8) + be16(static_cast<unsigned>(pointers + 1));
  // A 16-bit value sits at the front of its 4-byte field, hence the two zero bytes after the 6.
  t += be16(0x0112) + be16(3) + be32(1) + be16(6) + be16(0);
  // Offset 8 is where this same directory starts.
  for (int i = 0; i < pointers; ++i) t += be16(0x8769) + be16(4) + be32(1) + be32(8);
  return t + be32(0);
}

// Comes to 5455, which makes a payload of 65492 bytes; with the 2 length bytes it stays below the
// 65535 a JPEG segment can state.
constexpr int kPointers = (65500 - 6 - 8 - 2 - 12 - 4) / 12;

vips::VImage red_blue() {
  vips::VImage x = vips::VImage::xyz(64, 32).extract_band(0);
  vips::VImage left = (x < 32).ifthenelse(255, 0), right = (x >= 32).ifthenelse(255, 0);
  return vips::VImage::bandjoin({left, x * 0, right})
      .cast(VIPS_FORMAT_UCHAR)
      .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

void write_bytes(const fs::path& p, const std::string& bytes) {
  FILE* f = std::fopen(p.c_str(), "wb");
  if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::perror("write");
  if (f) std::fclose(f);
}

// Takes over the caller's reference: the bytes are copied out before it is dropped.
std::string blob_text(VipsBlob* blob) {
  size_t n = 0;
  const void* data = vips_blob_get(blob, &n);
  std::string s(static_cast<const char*>(data), n);
  vips_area_unref(reinterpret_cast<VipsArea*>(blob));
  return s;
}

void write_exif_jpeg(const fs::path& p, int pointers) {
  const std::string jpeg = blob_text(red_blue().jpegsave_buffer(vips::VImage::option()->set("strip", true)));
  const std::string payload = std::string("Exif\0\0", 6) + exif_tiff(pointers);
  // The segment goes right after the 2-byte start marker.
  write_bytes(
      p, jpeg.substr(0, 2) + "\xff\xe1" + be16(static_cast<unsigned>(payload.size() + 2)) + payload + jpeg.substr(2));
}

void write_exif_png(const fs::path& p, int pointers) {
  const std::string png = blob_text(red_blue().pngsave_buffer(vips::VImage::option()->set("strip", true)));
  // 33 bytes are the signature (8) and the whole IHDR chunk (25), so eXIf lands before the pixels.
  write_bytes(p, png.substr(0, 33) + png_chunk("eXIf", exif_tiff(pointers)) + png.substr(33));
}

}  // namespace

// Indexes follow the order of kBombs, so a reordered table needs the same change here. The cut
// pictures share their normal peers with the first two entries. An existing file is kept whatever
// its content, so new parameters take effect only after it is deleted.
void make_bomb_inputs(const fs::path& dir) {
  fs::create_directories(dir);
  auto missing = [&](const char* name) { return !fs::exists(dir / name); };
  if (missing(kBombs[0].file)) write_zero_png(dir / kBombs[0].file, 11000, 16, 6, 4, true);
  if (missing(kBombs[0].normal)) write_zero_png(dir / kBombs[0].normal, 11000, 16, 6, 4, false);
  if (missing(kBombs[1].file)) write_zero_png(dir / kBombs[1].file, 16000, 8, 2, 3, true);
  if (missing(kBombs[1].normal)) write_zero_png(dir / kBombs[1].normal, 16000, 8, 2, 3, false);
  if (missing(kBombs[2].file)) write_zero_png(dir / kBombs[2].file, 11000, 16, 6, 4, false, 4096);
  if (missing(kBombs[3].file)) write_zero_png(dir / kBombs[3].file, 16000, 8, 2, 3, false, 4096);
  if (missing(kBombs[4].file)) write_exif_jpeg(dir / kBombs[4].file, kPointers);
  if (missing(kBombs[4].normal)) write_exif_jpeg(dir / kBombs[4].normal, 0);
  if (missing(kBombs[5].file)) write_exif_png(dir / kBombs[5].file, kPointers);
  if (missing(kBombs[5].normal)) write_exif_png(dir / kBombs[5].normal, 0);
}

}  // namespace bench
