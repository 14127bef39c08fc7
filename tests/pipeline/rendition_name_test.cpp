#include <gtest/gtest.h>

#include <string>

#include "pipeline/rendition.hpp"
#include "support/platform.hpp"

namespace orvante {
namespace {

TEST(ComputeHash, GivesTheKnownDigestOfPathAndSize) {
  EXPECT_EQ(compute_hash("/data/a.jpg", {200, 160}), "6885c6f5283839a330e21dc6b97238b240e80f4e");
}

TEST(ComputeHash, CoversNonAsciiTextAsUtf8) {
  // SHA-1 of "/data/été.jpg(200, 160)" in UTF-8.
  EXPECT_EQ(compute_hash(test::from_u8("/data/\xc3\xa9t\xc3\xa9.jpg"), {200, 160}),
            "eb946e59119fec13f99d0d191d6d4873de87207e");
}

TEST(ComputeHash, DiffersBySizePair) {
  EXPECT_EQ(compute_hash("/data/a.jpg", {200, 160}), compute_hash("/data/a.jpg", {200, 160}));
  EXPECT_NE(compute_hash("/data/a.jpg", {200, 160}), compute_hash("/data/a.jpg", {220, 160}));
  EXPECT_NE(compute_hash("/data/a.jpg", {160, 200}), compute_hash("/data/a.jpg", {200, 160}));
}

#ifndef _WIN32
TEST(ComputeHash, KeepsBytesWithoutUtf8ReadingInTheInput) {
  // Each digest is SHA-1 of the name's raw bytes followed by "(200, 160)".
  struct Case {
    const char* name;
    const char* digest;
  } cases[] = {
      // Valid UTF-8: the input is the text itself, as it always was.
      {"/w/a.jpg", "93f90fd2f32da43e178504e41b69346f421f9ebc"},
      {"/data/a.jpg", "6885c6f5283839a330e21dc6b97238b240e80f4e"},
      // A lone 0xFF and a lone 0xFE: two pictures, two renditions.
      {"/w/a\xff.jpg", "5b37a9e1710feecdedd672d1b0833c53abbe090d"},
      {"/w/a\xfe.jpg", "59a8e126892c96e956b5ed13d64cfeff186fcf05"},
      {"/data/\xff a.jpg", "28d887fe4e0ae9e8a687f6e7f0d4eea52d6b434c"},
      // A cut-short sequence, an encoded surrogate, an overlong form and a
      // code point beyond U+10FFFF around a valid emoji.
      {"/x/\xe2\x82"
       "a\xed\xa0\x80"
       "b\xc0\xaf"
       "c\xf4\x90\x80\x80"
       "d\xf0\x9f\x98\x80.jpg",
       "93934a3344e3d96035e7e1d0d9ae54875a799008"},
  };
  for (const Case& c : cases) EXPECT_EQ(compute_hash(c.name, {200, 160}), c.digest) << c.name;
}

TEST(ComputeHash, NamesDifferingOnlyInBytesWithoutUtf8ReadingStayApart) {
  // Each differs from the others only where bytes have no UTF-8 reading, or
  // spells such a byte as text.
  const char* names[] = {"/w/a\xff.jpg",  "/w/a\xfe.jpg", "/w/a.jpg",        "/w/a\xff\xff.jpg",
                         "/w/a\\xff.jpg", "/w/a\xc3.jpg", "/w/a\xc3\xbf.jpg"};
  for (const char* x : names) {
    for (const char* y : names) {
      if (std::string(x) == y) continue;
      EXPECT_NE(compute_hash(x, {200, 160}), compute_hash(y, {200, 160})) << x << " " << y;
    }
  }
}
#endif

}  // namespace
}  // namespace orvante
