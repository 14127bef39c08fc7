#include <gtest/gtest.h>

#include <string>

#include "pipeline/rendition.hpp"

namespace orvante {
namespace {

TEST(ComputeHash, GivesTheKnownDigestOfPathAndSize) {
  EXPECT_EQ(compute_hash("/data/a.jpg", {200, 160}), "6885c6f5283839a330e21dc6b97238b240e80f4e");
}

TEST(ComputeHash, CoversNonAsciiTextAsUtf8) {
  // SHA-1 of "/data/été.jpg(200, 160)" in UTF-8.
  EXPECT_EQ(compute_hash("/data/\xc3\xa9t\xc3\xa9.jpg", {200, 160}), "eb946e59119fec13f99d0d191d6d4873de87207e");
}

TEST(ComputeHash, DiffersBySizePair) {
  EXPECT_NE(compute_hash("/data/a.jpg", {200, 160}), compute_hash("/data/a.jpg", {220, 160}));
  EXPECT_NE(compute_hash("/data/a.jpg", {160, 200}), compute_hash("/data/a.jpg", {200, 160}));
}

#ifndef _WIN32
TEST(ComputeHash, LeavesOutBytesWithoutUtf8Reading) {
  // A lone 0xFF byte: the digest of "/data/ a.jpg(200, 160)".
  EXPECT_EQ(compute_hash("/data/\xff a.jpg", {200, 160}), "f60d5d2390b616d581b3e874823f8ab710d761f4");
  // A cut-short sequence, an encoded surrogate, an overlong form and a code
  // point beyond U+10FFFF are dropped; the valid emoji after them is kept.
  EXPECT_EQ(compute_hash("/x/\xe2\x82"
                         "a\xed\xa0\x80"
                         "b\xc0\xaf"
                         "c\xf4\x90\x80\x80"
                         "d\xf0\x9f\x98\x80.jpg",
                         {200, 160}),
            "6bd56dc6004467546e4eb483e304ede47807484a");
}
#endif

}  // namespace
}  // namespace orvante
