// Feeds arbitrary bytes, as a file, to the BMP reader at a box picked by the
// input's length (from 1 x 1 to larger than any fixture, so both the
// unshrunk and the shrinking paths run; the seeds stay whole files), and
// checks what it promises: a picture of the declared size divided by its
// factor, or a DecodeError.
#include <vips/vips8>

#include <unistd.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "pipeline/bmp_reader.hpp"
#include "pipeline/image_decode.hpp"
#include "pipeline/rendition.hpp"

namespace fs = std::filesystem;

namespace {

fs::path input;

[[noreturn]] void broken(const std::string& what) {
  std::fprintf(stderr, "read_bmp broke its promise: %s\n", what.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  orvante::init_image_library();
  input = fs::temp_directory_path() / ("orvante-bmp-fuzz-" + std::to_string(getpid()) + ".bmp");
  std::atexit([] {
    std::error_code ec;
    fs::remove(input, ec);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static constexpr orvante::SizePair boxes[] = {{1, 1}, {8, 8}, {200, 160}, {960, 800}};
  const orvante::SizePair box = boxes[size % 4];
  {
    std::ofstream out(input, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  try {
    const orvante::BmpPicture bmp = orvante::read_bmp(input, box);
    const int f = bmp.factor;
    if (f < 1) broken("factor below 1");
    if (bmp.image.width() != (bmp.declared.w + f - 1) / f || bmp.image.height() != (bmp.declared.h + f - 1) / f)
      broken("picture not the declared size over its factor");
    if (bmp.image.bands() != 3 || bmp.image.format() != VIPS_FORMAT_UCHAR) broken("not 8-bit RGB");
    // Every pixel is read once: uninitialised or freed memory shows here.
    volatile double mean = bmp.image.avg();
    (void)mean;
  } catch (const orvante::DecodeError& e) {
    if (std::string(e.what()).empty()) broken("failure without text");
  }
  vips_error_clear();
  return 0;
}
