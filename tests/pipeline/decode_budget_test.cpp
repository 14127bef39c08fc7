#include "pipeline/decode_budget.hpp"

#include <gtest/gtest.h>

#include "pipeline/image_decode.hpp"

namespace orvante {
namespace {

TEST(JpegCoefficientBytes, CountsWholeBlocksOfWholeMcusPerComponent) {
  using C = JpegFrame::Component;
  struct Case {
    const char* what;
    JpegFrame frame;
    long long bytes;
  } cases[] = {
      // Y 2500 x 2500 blocks, Cb and Cr 1250 x 1250, 128 bytes a block.
      {"4:2:0 20000 x 20000", {true, 20000, 20000, {C{2, 2}, C{1, 1}, C{1, 1}}}, 1'200'000'000},
      {"4:4:4 6000 x 4000", {true, 6000, 4000, {C{1, 1}, C{1, 1}, C{1, 1}}}, 3LL * 750 * 500 * 128},
      // 4:2:0 at 6000 x 4000: 72 MB.
      {"4:2:0 6000 x 4000", {true, 6000, 4000, {C{2, 2}, C{1, 1}, C{1, 1}}}, 72'000'000},
      // Y: 1 block wide, rounded up to the MCU's 2; chroma 1 block.
      {"4:2:0 1 x 1", {true, 1, 1, {C{2, 2}, C{1, 1}, C{1, 1}}}, (4 + 1 + 1) * 128LL},
      {"grey 17 x 9", {true, 17, 9, {C{1, 1}}}, 3 * 2 * 128LL},
  };
  for (const Case& c : cases) EXPECT_EQ(jpeg_coefficient_bytes(c.frame), c.bytes) << c.what;
}

TEST(RenditionBudget, CountsTheDecodersBuffersAndTheResult) {
  struct Case {
    long long whole;
    SizePair target;
    bool fits;
  } cases[] = {
      {0, {200, 160}, true},
      {72'000'000, {3840, 2400}, true},  // a progressive photo shown on a large screen
      {480'000'000, {200, 160}, true},
      {499'000'000, {960, 800}, false},  // 7 MB for the result does not fit beside it
      {968'000'000, {200, 160}, false},
      {0, {30000, 30000}, false},  // the result alone
  };
  for (const Case& c : cases) {
    bool fits = true;
    try {
      check_rendition_budget("test picture", c.whole, c.target);
    } catch (const DecodeError& e) {
      fits = false;
      EXPECT_NE(std::string(e.what()).find("test picture needs "), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(" MB to decode (limit 500 MB)"), std::string::npos) << e.what();
    }
    EXPECT_EQ(fits, c.fits) << c.whole << " + " << c.target.w << " x " << c.target.h;
  }
}

}  // namespace
}  // namespace orvante
