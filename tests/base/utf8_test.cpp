// UTF-8 made from code points and from UTF-16 names: every character in its
// shortest form, and a lone surrogate in a form that no valid text holds, so
// that the settings reader and the rendition names tell it apart.
#include "base/utf8.hpp"

#include <gtest/gtest.h>

#include <string>

namespace orvante {
namespace {

struct CodePointCase {
  char32_t code_point;
  std::string bytes;
  bool valid;  // whether valid UTF-8 holds these bytes
};

TEST(Utf8Encoding, EachCodePointTakesItsShortestFormAndSurrogatesNoValidOne) {
  const CodePointCase cases[] = {
      {U'\0', std::string(1, '\0'), true},
      {U'A', "A", true},
      {0x7F, "\x7F", true},
      {0x80, "\xC2\x80", true},
      {0x7FF, "\xDF\xBF", true},
      {0x800, "\xE0\xA0\x80", true},
      {0xD7FF, "\xED\x9F\xBF", true},
      {0xD800, "\xED\xA0\x80", false},  // a high surrogate alone
      {0xDFFF, "\xED\xBF\xBF", false},  // a low surrogate alone
      {0xE000, "\xEE\x80\x80", true},
      {0xFFFF, "\xEF\xBF\xBF", true},
      {0x10000, "\xF0\x90\x80\x80", true},
      {0x1F600, "\xF0\x9F\x98\x80", true},
      {0x10FFFF, "\xF4\x8F\xBF\xBF", true},
  };
  for (const CodePointCase& c : cases) {
    std::string out = "x";
    append_utf8(out, c.code_point);
    EXPECT_EQ(out, "x" + c.bytes) << std::hex << static_cast<unsigned>(c.code_point);
    EXPECT_EQ(utf8_invalid_offset(c.bytes) == std::string_view::npos, c.valid)
        << std::hex << static_cast<unsigned>(c.code_point);
  }
}

struct Utf16Case {
  const char* what;
  std::u16string units;
  std::string bytes;
};

TEST(Utf8Encoding, Utf16JoinsPairsAndKeepsLoneHalvesApart) {
  const Utf16Case cases[] = {
      {"plain", u"a.jpg", "a.jpg"},
      {"Cyrillic", u"\u0444\u043e\u0442\u043e", "\xD1\x84\xD0\xBE\xD1\x82\xD0\xBE"},
      {"a pair", u"\xD83D\xDE00", "\xF0\x9F\x98\x80"},
      {"a high half at the end", u"a\xD83D", "a\xED\xA0\xBD"},
      {"a low half alone",
       u"\xDE00"
       u"b",
       "\xED\xB8\x80"
       "b"},
      {"two high halves", u"\xD83D\xD83D", "\xED\xA0\xBD\xED\xA0\xBD"},
      {"halves in the wrong order", u"\xDE00\xD83D", "\xED\xB8\x80\xED\xA0\xBD"},
      {"empty", u"", ""},
  };
  for (const Utf16Case& c : cases) EXPECT_EQ(utf8_keeping_lone_surrogates(c.units), c.bytes) << c.what;
  // A lone half and the replacement character that a lossy conversion would
  // put there give two texts.
  EXPECT_NE(utf8_keeping_lone_surrogates(u"\xD83D"), utf8_keeping_lone_surrogates(u"\xFFFD"));
}

TEST(Utf8Path, IsTheNameInUtf8) {
  EXPECT_EQ(utf8_path(std::filesystem::path(u8"\u0444\u043e\u0442\u043e.jpg")), "\xD1\x84\xD0\xBE\xD1\x82\xD0\xBE.jpg");
}

// Settings texts name files: on Windows through their UTF-16 form (never
// the ANSI code page), elsewhere byte for byte.
TEST(PathFromUtf8, NamesTheFileTheTextMeans) {
  const struct {
    const char* what;
    std::string bytes;
    std::u16string units;
  } cases[] = {
      {"ASCII", "run 7\\a.jpg", u"run 7\\a.jpg"},
      {"Cyrillic", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB5\xD0\xBC", u"\u041F\u0440\u0438\u0435\u043C"},
      {"outside the first plane", "\xF0\x9F\x98\x80.png", u"\xD83D\xDE00.png"},
      {"a lone half in its own form", "a\xED\xA0\xBD", u"a\xD83D"},
      {"a byte that is no UTF-8", "a\xFF.jpg", u"a\xFFFD.jpg"},
  };
  for (const auto& c : cases) {
#ifdef _WIN32
    EXPECT_EQ(path_from_utf8(c.bytes).native(), std::wstring(c.units.begin(), c.units.end())) << c.what;
#else
    EXPECT_EQ(path_from_utf8(c.bytes).native(), c.bytes) << c.what;
#endif
  }
}

}  // namespace
}  // namespace orvante
