#include <gtest/gtest.h>
#include <vips/vips8>

#include <string>

#include "base/utf8.hpp"
#include "pipeline/decode_steps.hpp"
#include "pipeline/image_decode.hpp"
#include "pipeline/image_test_support.hpp"

namespace orvante {
namespace {

TEST(DecodeFailureText, OneLineWithEachLineOnce) {
  struct Case {
    const char* text;
    const char* line;
  } cases[] = {
      {"", ""},
      {"VipsJpeg: cut\n", "VipsJpeg: cut"},
      {"a\r\nb\n", "a; b"},
      {"a\n\nb", "a; ; b"},
      // Two workers' failures on one file, in libvips' one text.
      {"VipsJpeg: cut\nVipsJpeg: no image\nVipsJpeg: cut\nVipsJpeg: no image\n", "VipsJpeg: cut; VipsJpeg: no image"},
      {"x\ny\nx\nz\n", "x; y; z"},
  };
  for (const Case& c : cases) EXPECT_EQ(one_line(c.text), c.line) << c.text;
}

// The first load fails as it does when another worker's failure took its
// words from libvips' one text and cleared them.
int loads = 0;
vips::VImage words_taken_once(vips::VSource source, vips::VOption* options) {
  if (++loads == 1) {
    try {
      return vips::VImage::jpegload_source(source, options);
    } catch (const vips::VError&) {
      vips_error_clear();
      throw vips::VError(std::string());
    }
  }
  return vips::VImage::jpegload_source(source, options);
}

TEST(DecodeFailureText, AFailureWhoseWordsAnotherWorkerTookSaysItsOwn) {
  const vips::VSource source = vips::VSource::new_from_file(utf8_path(test::fixture("truncated-header.jpg")).c_str());
  loads = 0;
  try {
    sequential_load(&words_taken_once, source, 1, "JPEG");
    FAIL() << "a cut header was read";
  } catch (const vips::VError& e) {
    EXPECT_NE(std::string(e.what()).find("remature end of JPEG "), std::string::npos) << e.what();
  }
  EXPECT_EQ(loads, 2);
  vips_error_clear();
}

}  // namespace
}  // namespace orvante
