#pragma once

// EXIF orientation blocks put into real pictures: JPEG APP1 segments and PNG
// eXIf chunks, in either byte order, at the places a decoder meets them.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/size_pair.hpp"
#include "support/temp_dir.hpp"

namespace orvante::test {

inline std::string tiff_u16(bool big, unsigned v) {
  return big ? std::string{char(v >> 8), char(v & 0xFF)} : std::string{char(v & 0xFF), char(v >> 8)};
}
inline std::string tiff_u32(bool big, std::uint32_t v) {
  return big ? tiff_u16(big, v >> 16) + tiff_u16(big, v & 0xFFFF) : tiff_u16(big, v & 0xFFFF) + tiff_u16(big, v >> 16);
}

// One directory entry; a SHORT value sits in the first two of the four value bytes.
inline std::string tiff_entry(bool big, unsigned tag, unsigned type, std::uint32_t count, std::uint32_t value) {
  const std::string v = type == 3 ? tiff_u16(big, value) + tiff_u16(big, 0) : tiff_u32(big, value);
  return tiff_u16(big, tag) + tiff_u16(big, type) + tiff_u32(big, count) + v;
}

// A TIFF header and a first directory declaring `count` entries.
inline std::string tiff_with(bool big, const std::string& entries, int count) {
  return std::string(big ? "MM" : "II") + tiff_u16(big, 42) + tiff_u32(big, 8) +
         tiff_u16(big, static_cast<unsigned>(count)) + entries;
}

inline std::string orientation_tiff(bool big, unsigned type, std::uint32_t value) {
  return tiff_with(big, tiff_entry(big, 274, type, 1, value), 1);
}

inline std::string jpeg_exif_segment(const std::string& tiff) {
  const std::string data = std::string("Exif\0\0", 6) + tiff;
  const auto length = static_cast<unsigned>(data.size() + 2);
  return std::string("\xFF\xE1", 2) + char(length >> 8) + char(length & 0xFF) + data;
}

inline std::string png_chunk(std::string_view type, const std::string& data) {
  std::uint32_t crc = 0xFFFFFFFFu;
  const std::string covered = std::string(type) + data;
  for (unsigned char c : covered) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return tiff_u32(true, static_cast<std::uint32_t>(data.size())) + covered + tiff_u32(true, ~crc);
}

// Where a block goes: where writers put it, after the JPEG frame header, or
// after the PNG pixel data.
enum class ExifPlace { usual, late };

inline std::string with_jpeg_exif(std::string jpeg, const std::string& tiff, ExifPlace place) {
  std::size_t at = 2;  // after SOI
  if (place == ExifPlace::late) {
    const std::size_t frame = jpeg.find("\xFF\xC0");
    at =
        frame + 2 +
        ((std::size_t{static_cast<unsigned char>(jpeg[frame + 2])} << 8) | static_cast<unsigned char>(jpeg[frame + 3]));
  }
  return jpeg.insert(at, jpeg_exif_segment(tiff));
}

inline std::string with_png_exif(std::string png, const std::string& tiff, ExifPlace place) {
  const std::size_t at = place == ExifPlace::usual ? 8 + 25 : png.size() - 12;  // after IHDR, before IEND
  return png.insert(at, png_chunk("eXIf", tiff));
}

// Pictures of 48 x 32 from the test data with an orientation block each, and
// the size they show at.
struct TurnedPicture {
  const char* name;
  std::string bytes;
  SizePair shown;
};

inline std::vector<TurnedPicture> turned_pictures(const std::filesystem::path& data) {
  const std::string jpeg = read_file(data / "cmyk-no-profile.jpg");
  const std::string png = read_file(data / "grey8.png");
  const SizePair stored{48, 32}, quarter{32, 48};
  const std::string no_tag = tiff_with(true, tiff_entry(true, 271, 2, 4, 0), 1);
  using P = ExifPlace;
  return {
      {"jpeg-mm-short-6.jpg", with_jpeg_exif(jpeg, orientation_tiff(true, 3, 6), P::usual), quarter},
      {"jpeg-ii-short-8.jpg", with_jpeg_exif(jpeg, orientation_tiff(false, 3, 8), P::usual), quarter},
      {"jpeg-ii-long-5.jpg", with_jpeg_exif(jpeg, orientation_tiff(false, 4, 5), P::usual), quarter},
      {"jpeg-mm-short-3.jpg", with_jpeg_exif(jpeg, orientation_tiff(true, 3, 3), P::usual), stored},
      {"jpeg-after-frame-6.jpg", with_jpeg_exif(jpeg, orientation_tiff(true, 3, 6), P::late), quarter},
      // The first EXIF block counts, also when it has no orientation.
      {"jpeg-second-block-6.jpg",
       with_jpeg_exif(with_jpeg_exif(jpeg, orientation_tiff(true, 3, 6), P::usual), no_tag, P::usual), stored},
      {"png-mm-short-6.png", with_png_exif(png, orientation_tiff(true, 3, 6), P::usual), quarter},
      {"png-ii-short-6.png", with_png_exif(png, orientation_tiff(false, 3, 6), P::usual), quarter},
      {"png-mm-long-7.png", with_png_exif(png, orientation_tiff(true, 4, 7), P::usual), quarter},
      {"png-ii-short-2.png", with_png_exif(png, orientation_tiff(false, 3, 2), P::usual), stored},
      // Read after the pixel data: the decoder has its header by then.
      {"png-after-pixels-6.png", with_png_exif(png, orientation_tiff(true, 3, 6), P::late), stored},
      {"png-self-pointing-6.png", read_file(data / "exif-self-pointing.png"), {32, 64}},
  };
}

}  // namespace orvante::test
