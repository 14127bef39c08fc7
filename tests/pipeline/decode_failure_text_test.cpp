#include <gtest/gtest.h>
#include <vips/vips8>

#include <future>
#include <optional>
#include <string>
#include <thread>

#include "base/utf8.hpp"
#include "pipeline/decode_steps.hpp"
#include "pipeline/image_decode.hpp"
#include "pipeline/image_test_support.hpp"
#include "pipeline/library_words.hpp"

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

// Two workers failing at once: the one whose work ends first no longer
// clears the words of the one still failing, and each reads its own from
// where its work started.
TEST(DecodeFailureText, AFailureKeepsItsWordsWhileAnotherEndsBesideIt) {
  std::promise<void> said, first_ended;
  std::string second_words;
  std::optional<LibraryWordsSpan> first;
  first.emplace();
  vips_error("First", "%s", "its own words");
  std::thread second([&] {
    const LibraryWordsSpan span;
    vips_error("VipsJpeg", "%s", "Premature end of JPEG file");
    said.set_value();
    first_ended.get_future().wait();
    second_words = LibraryWordsSpan::own(vips_error_buffer());
  });
  said.get_future().wait();
  EXPECT_EQ(LibraryWordsSpan::own(vips_error_buffer()), "First: its own words\nVipsJpeg: Premature end of JPEG file\n");
  first.reset();
  first_ended.set_value();
  second.join();
  EXPECT_EQ(second_words, "VipsJpeg: Premature end of JPEG file\n");
  // The last span to end clears the text.
  EXPECT_STREQ(vips_error_buffer(), "");
}

// A PNG cut in its header fails with no words of its own: it says so in
// ours, even while another worker's failure is speaking.
TEST(DecodeFailureText, ACutPngHeaderIsNamedWhileOthersWordsStand) {
  const vips::VSource source = vips::VSource::new_from_file(utf8_path(test::fixture("truncated-header.png")).c_str());
  std::promise<void> said, done;
  std::thread other([&] {
    const LibraryWordsSpan span;
    vips_error("VipsJpeg", "%s", "Premature end of JPEG file");
    said.set_value();
    done.get_future().wait();
  });
  said.get_future().wait();
  {
    const LibraryWordsSpan span;
    try {
      sequential_load(&vips::VImage::pngload_source, source, 1, "PNG");
      ADD_FAILURE() << "a cut header was read";
    } catch (const DecodeError& e) {
      EXPECT_STREQ(e.what(), "cannot read PNG header");
    } catch (const vips::VError& e) {
      ADD_FAILURE() << "another failure's words taken for this one's: " << e.what();
    }
  }
  done.set_value();
  other.join();
}

}  // namespace
}  // namespace orvante
