// Feeds arbitrary bytes, as a file, to make_rendition, and checks what it
// promises either way: a rendition that reads back within its box, or a
// failure with its text and nothing left in the destination folder.
#include <vips/vips8>

#include <unistd.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "pipeline/rendition.hpp"
#include "pipeline/rendition_image.hpp"

namespace fs = std::filesystem;

namespace {

fs::path work_dir;

[[noreturn]] void broken(const std::string& what) {
  std::fprintf(stderr, "make_rendition broke its promise: %s\n", what.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  orvante::init_image_library();
  work_dir = fs::temp_directory_path() / ("orvante-rendition-fuzz-" + std::to_string(getpid()));
  fs::create_directories(work_dir / "out");
  // libFuzzer ends a timed run through exit(): take the scratch folder along.
  std::atexit([] {
    std::error_code ec;
    fs::remove_all(work_dir, ec);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fs::path src = work_dir / "input.jpg";
  {
    std::ofstream out(src, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  const orvante::SizePair box{200, 160};
  const fs::path dest = work_dir / "out" / "r.jpg";
  const orvante::Status made = orvante::make_rendition(src, box, 50, dest);

  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(work_dir / "out")) ++entries;
  if (made.ok()) {
    if (entries != 1 || !fs::exists(dest)) broken("success without exactly the rendition in its folder");
    const orvante::Result<QImage> image = orvante::load_rendition(dest);
    if (image.failed()) broken("rendition does not read back: " + image.error());
    if (image->width() > box.w || image->height() > box.h || image->width() < 1 || image->height() < 1)
      broken("rendition outside its box");
    fs::remove(dest);
  } else {
    if (made.error().empty()) broken("failure without text");
    if (entries != 0) broken("failure left a file behind");
  }
  return 0;
}
