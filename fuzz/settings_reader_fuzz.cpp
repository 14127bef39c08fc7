// Any input either fails with a message, or reads as a value whose settings
// file form reads back to the very same value (or, for a value holding a text
// that is not UTF-8, is refused by the writer).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "base/utf8.hpp"
#include "settings/settings_json.hpp"

namespace {

using orvante::Record;

// Equality that tells 1 from 1.0 and 0.0 from -0.0, keeps member order, and
// takes NaN as equal to NaN.
bool same_value(const Record& a, const Record& b) {
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case Record::value_t::object: {
      if (a.size() != b.size()) return false;
      for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j)
        if (i.key() != j.key() || !same_value(i.value(), j.value())) return false;
      return true;
    }
    case Record::value_t::array: {
      if (a.size() != b.size()) return false;
      for (size_t i = 0; i < a.size(); ++i)
        if (!same_value(a[i], b[i])) return false;
      return true;
    }
    case Record::value_t::number_float: {
      double x = a.get<double>(), y = b.get<double>();
      if (std::isnan(x) || std::isnan(y)) return std::isnan(x) && std::isnan(y);
      return std::memcmp(&x, &y, sizeof x) == 0;
    }
    default:
      return a == b;
  }
}

bool holds_text_not_utf8(const Record& v) {
  auto bad = [](const std::string& s) { return orvante::utf8_invalid_offset(s) != std::string::npos; };
  if (v.is_string()) return bad(v.get_ref<const std::string&>());
  if (v.is_object())
    for (auto it = v.begin(); it != v.end(); ++it)
      if (bad(it.key()) || holds_text_not_utf8(it.value())) return true;
  if (v.is_array())
    for (const Record& element : v)
      if (holds_text_not_utf8(element)) return true;
  return false;
}

[[noreturn]] void fail(const char* what, const std::string& text) {
  std::fprintf(stderr, "%s\n--- written form ---\n%s\n", what, text.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  orvante::Result<Record> value = orvante::parse_json(text);
  if (value.failed()) {
    if (value.error().empty()) fail("refused without a message", "");
    return 0;
  }
  for (const char* eol : {"\n", "\r\n"}) {
    std::string written;
    try {
      written = orvante::write_settings_text(*value, eol);
    } catch (const std::invalid_argument&) {
      // Only a text that is not UTF-8 (a lone surrogate escape) may stop it.
      if (!holds_text_not_utf8(*value)) fail("refused to write a value of UTF-8 texts", "");
      return 0;
    } catch (const std::length_error&) {
      // A read value whose indented form passes the length that is read back.
      return 0;
    }
    orvante::Result<Record> back = orvante::parse_json(written);
    if (back.failed()) fail(("written form does not read back: " + back.error()).c_str(), written);
    if (!same_value(*value, *back)) fail("written form reads back as another value", written);
  }
  return 0;
}
