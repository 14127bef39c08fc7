#pragma once

// Helpers shared by the rendition tests: fixture paths, generated pictures,
// and reading back what a rendition holds.
#include <vips/vips8>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/case_names.hpp"
#include "support/temp_dir.hpp"

namespace orvante::test {

inline std::filesystem::path fixture(const std::string& name) {
  return std::filesystem::path(ORVANTE_TEST_DATA) / name;
}

// A photo-like picture (gradients plus noise) saved as a baseline JPEG; with
// orientation 2..8 the file carries that EXIF orientation.
inline void write_test_jpeg(const std::filesystem::path& p, int w, int h, int orientation = 0, int quality = 90) {
  vips::VImage xy = vips::VImage::xyz(w, h);
  vips::VImage x = xy.extract_band(0) * (255.0 / w);
  vips::VImage y = xy.extract_band(1) * (255.0 / h);
  vips::VImage noise = vips::VImage::gaussnoise(w, h, vips::VImage::option()->set("sigma", 6.0)->set("mean", 0.0));
  vips::VImage rgb = (vips::VImage::bandjoin({x, y, (x + y) * 0.5}) + noise).cast(VIPS_FORMAT_UCHAR);
  rgb = rgb.copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
  if (orientation > 1) rgb.set(VIPS_META_ORIENTATION, orientation);
  std::filesystem::create_directories(p.parent_path());
  rgb.jpegsave(p.string().c_str(), vips::VImage::option()->set("Q", quality));
}

// The whole file decoded into memory (libvips reads a buffer lazily, so the
// bytes must outlive the decode).
inline vips::VImage read_picture(const std::filesystem::path& p) {
  const std::string bytes = read_file(p);
  return vips::VImage::new_from_buffer(bytes, "").copy_memory();
}

// Mean of each band over a small square around (x, y).
inline std::vector<double> colour_at(const vips::VImage& image, int x, int y, int r = 2) {
  vips::VImage area = image.extract_area(x - r, y - r, 2 * r + 1, 2 * r + 1);
  std::vector<double> out;
  for (int b = 0; b < area.bands(); ++b) out.push_back(area.extract_band(b).avg());
  return out;
}

// JPEG markers up to the start of the scan data.
inline std::vector<uint8_t> jpeg_markers(const std::string& bytes) {
  std::vector<uint8_t> markers;
  size_t i = 2;
  while (i + 4 <= bytes.size() && static_cast<uint8_t>(bytes[i]) == 0xFF) {
    const uint8_t marker = static_cast<uint8_t>(bytes[i + 1]);
    markers.push_back(marker);
    if (marker == 0xDA) break;
    const size_t len = (static_cast<uint8_t>(bytes[i + 2]) << 8) | static_cast<uint8_t>(bytes[i + 3]);
    i += 2 + len;
  }
  return markers;
}

inline std::vector<std::string> names_in(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) names.push_back(e.path().filename().string());
  return names;
}

}  // namespace orvante::test
