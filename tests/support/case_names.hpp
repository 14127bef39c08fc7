#pragma once

// Parameterised tests read as their cases: a case's name as its test name,
// and after "GetParam() = " its name and inputs rather than its bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>

#include "base/size_pair.hpp"
#include "base/utf8.hpp"
#include "settings/settings_record.hpp"

namespace orvante::test {

// A file or case name as a test name: each character but a letter or digit
// becomes '_'.
inline std::string test_name(std::string n) {
  std::replace_if(
      n.begin(), n.end(), [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); }, '_');
  return n;
}

// Names each case of a table after its `name` member.
struct NamedAfterCase {
  template <class Info>
  std::string operator()(const Info& info) const {
    return test_name(info.param.name);
  }
};

// A size in a test name: "1999x37".
inline std::string size_name(SizePair s) {
  std::string n = std::to_string(s.w);
  n += 'x';
  n += std::to_string(s.h);
  return n;
}

// Names each case of a table without names by its place and one of its
// texts, which alone may repeat once made a test name ("C:." and "C:/").
template <auto Member>
struct NumberedAfter {
  template <class Info>
  std::string operator()(const Info& info) const {
    std::string n = std::to_string(info.index);
    n += '_';
    n += test_name(std::string(info.param.*Member));
    return n;
  }
};

// A text on one line, as it is where that can be read: each control byte,
// and each byte of no UTF-8 sequence, as \xNN (GoogleTest's own printer
// adds a second line for UTF-8, which the test list would take for a test).
// Quoted, its quotes and backslashes escaped.
inline std::string readable_text(std::string_view text, bool quoted) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  if (quoted) out += '"';
  for (size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const size_t length = utf8_sequence_length(text, i);
    if (length > 1) {
      out.append(text.substr(i, length));
      i += length;
      continue;
    }
    if (byte < 0x20 || byte >= 0x7F) {
      out += "\\x";
      out += hex[byte >> 4];
      out += hex[byte & 0xF];
    } else {
      if (quoted && (byte == '"' || byte == '\\')) out += '\\';
      out += static_cast<char>(byte);
    }
    ++i;
  }
  if (quoted) out += '"';
  return out;
}

// One input: texts quoted (a C string that is none as NULL), nothing held
// as "none", a record as its JSON text, a size as "37 x 23" (here rather than
// a PrintTo of its own, which every test printing one would have to see),
// the rest as GoogleTest prints it.
template <class Field>
void print_field(std::ostream* os, const Field& f) {
  if constexpr (std::is_same_v<Field, SizePair>) {
    *os << f.w << " x " << f.h;
  } else if constexpr (std::is_same_v<Field, Record>) {
    // GoogleTest would take it for a container. Bytes of no UTF-8 show as
    // U+FFFD.
    *os << readable_text(f.dump(-1, ' ', false, Record::error_handler_t::replace), false);
  } else if constexpr (std::is_convertible_v<const Field&, const char*>) {
    const char* text = f;
    *os << (text ? readable_text(text, true) : std::string("NULL"));
  } else if constexpr (std::is_convertible_v<const Field&, std::string_view>) {
    *os << readable_text(f, true);
  } else if constexpr (requires {
                         f.has_value();
                         *f;
                       }) {
    if (f)
      print_field(os, *f);
    else
      *os << "none";
  } else {
    *os << ::testing::PrintToString(f);
  }
}

// A case as `name {input, input, ...}`.
template <class... Fields>
void print_case(std::ostream* os, std::string_view name, const Fields&... fields) {
  *os << readable_text(name, false);
  if constexpr (sizeof...(fields) > 0) {
    const char* between = " {";
    ((*os << between, print_field(os, fields), between = ", "), ...);
    *os << '}';
  }
}

}  // namespace orvante::test
