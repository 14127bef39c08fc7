/*
 * Makes the bytes of a bad picture file, one recipe for each BrokenKind, with make_broken choosing
 * among them. The truncated file and the huge JPEG start as a good JPEG from the PictureMaker and
 * are damaged afterwards, while the huge PNG is put together chunk by chunk with zlib. Nothing is
 * written to disk here: callers get bytes, and ask for label and extension separately with the
 * same kind.
 */
#include "broken_files.hpp"

#include <cstdint>
#include <stdexcept>
#include <vector>

#include <zlib.h>

namespace orvante_sim {

namespace {

void append_u32be(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xff));
}

// The length counts the data alone, while the CRC covers the type and the data, so those two are
// joined in `body` first. `type` must have at least four characters.
void append_png_chunk(std::string& out, const char* type, const std::string& data) {
  append_u32be(out, static_cast<std::uint32_t>(data.size()));
  std::string body = std::string(type, 4) + data;
  out += body;
  append_u32be(out, static_cast<std::uint32_t>(
                        crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

// A well-formed PNG header declaring kHugeSide x kHugeSide RGB, followed by
// the first rows of pixel data only: a few KB that would decode to 12 GB.
std::string huge_png() {
  std::string out = "\x89PNG\r\n\x1a\n";
  std::string ihdr;
  append_u32be(ihdr, kHugeSide);
  append_u32be(ihdr, kHugeSide);
  // The length is given because the text holds zero bytes, where a plain C string would end.
  ihdr += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB, no interlace
  append_png_chunk(out, "IHDR", ihdr);

  const std::size_t row = 1 + std::size_t{kHugeSide} * 3;  // filter byte + pixels
  // Twenty rows of 192751 zero bytes each, filter byte 0 meaning no filter, which deflate packs
  // very tightly.
  std::vector<Bytef> rows(row * 20, 0);
  uLongf packed_len = compressBound(static_cast<uLong>(rows.size()));
  std::string packed(packed_len, '\0');
  if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_len, rows.data(),
                static_cast<uLong>(rows.size()), 9) != Z_OK)
    throw std::runtime_error("huge_png: compress2 failed");
  packed.resize(packed_len);
  append_png_chunk(out, "IDAT", packed);
  append_png_chunk(out, "IEND", "");
  return out;
}

// A small good JPEG whose frame header is then rewritten to declare
// kHugeSide x kHugeSide: the scan data runs out long before that.
std::string huge_jpeg(const PictureMaker& maker, long long number, int quality) {
  PictureRequest req;
  req.size = Size{96, 64};
  req.number = number;
  req.quality = quality;
  std::string jpeg = maker.make(req);
  // Starts behind the two-byte start marker and hops from segment to segment. The bound keeps i +
  // 8, the last byte patched, inside the string.
  for (std::size_t i = 2; i + 9 < jpeg.size();) {
    if (static_cast<unsigned char>(jpeg[i]) != 0xff) throw std::runtime_error("huge_jpeg: bad marker");
    const auto marker = static_cast<unsigned char>(jpeg[i + 1]);
    const std::size_t len = (static_cast<unsigned char>(jpeg[i + 2]) << 8) | static_cast<unsigned char>(jpeg[i + 3]);
    if (marker >= 0xc0 && marker <= 0xc2) {  // SOF0..SOF2: P, height, width
      jpeg[i + 5] = static_cast<char>(kHugeSide >> 8);
      jpeg[i + 6] = static_cast<char>(kHugeSide & 0xff);
      jpeg[i + 7] = static_cast<char>(kHugeSide >> 8);
      jpeg[i + 8] = static_cast<char>(kHugeSide & 0xff);
      return jpeg;
    }
    // The length counts its own two bytes but not the two of the marker.
    i += 2 + len;
  }
  throw std::runtime_error("huge_jpeg: no frame header found");
}

}  // namespace

const char* broken_label(BrokenKind kind) {
  switch (kind) {
    case BrokenKind::truncated: return "truncated";
    case BrokenKind::empty: return "empty";
    case BrokenKind::text: return "text";
    case BrokenKind::huge_png: return "huge";
    case BrokenKind::huge_jpeg: return "huge";
  }
  return "broken";
}

const char* broken_extension(BrokenKind kind) {
  return kind == BrokenKind::huge_png ? "png" : "jpg";
}

std::string make_broken(BrokenKind kind, const PictureMaker& maker, Size size,
                        long long number, int quality) {
  switch (kind) {
    case BrokenKind::truncated: {
      PictureRequest req;
      req.size = size;
      req.number = number;
      req.quality = quality;
      std::string jpeg = maker.make(req);
      jpeg.resize(jpeg.size() / 2);
      return jpeg;
    }
    case BrokenKind::empty:
      return {};
    case BrokenKind::text:
      return "This is a text file with a picture's name.\nIt holds no image data.\n";
    case BrokenKind::huge_png:
      return huge_png();
    case BrokenKind::huge_jpeg:
      // `size` plays no part here: the frame header is rewritten anyway, so a 96 x 64 picture
      // does.
      return huge_jpeg(maker, number, quality);
  }
  return {};
}

}  // namespace orvante_sim
