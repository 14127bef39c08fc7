#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>

#include "base/utf8.hpp"
#include "settings/big_integer.hpp"
#include "settings/settings_json.hpp"

namespace orvante {

namespace {

// The file is UTF-8, and a lone surrogate has no UTF-8 form: writing it as an
// escape or a replacement character would store another text than the one
// read, so the whole save fails instead.
[[noreturn]] void refuse_text(const std::string& s, size_t bad) {
  std::string what = "cannot write a text in UTF-8";
  if (bad + 2 < s.size() && static_cast<unsigned char>(s[bad]) == 0xED) {
    unsigned cp = 0xD000 | ((static_cast<unsigned char>(s[bad + 1]) & 0x3F) << 6) |
                  (static_cast<unsigned char>(s[bad + 2]) & 0x3F);
    char hex[8];
    std::snprintf(hex, sizeof hex, "%04X", cp);
    what += ": it holds the unpaired surrogate U+" + std::string(hex);
  }
  throw std::invalid_argument(what);
}

void append_string(std::string& out, const std::string& s) {
  static const char* hex = "0123456789abcdef";
  if (size_t bad = utf8_invalid_offset(s); bad != std::string::npos) refuse_text(s, bad);
  out += '"';
  for (char ch : s) {
    unsigned char c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += hex[c >> 4];
          out += hex[c & 0xF];
        } else {
          out += ch;  // DEL and everything non-ASCII stand as themselves
        }
    }
  }
  out += '"';
}

template <typename Int>
void append_integer(std::string& out, Int value) {
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, res.ptr);
}

// The shortest digits that read back to the same double, laid out the way the
// settings files have always had them: positional notation with at least one
// fraction digit while the decimal exponent lies in [-4, 16), otherwise
// d.ddde+XX with at least two exponent digits (20.0, 0.0001, 1e-05, 1e+16).
void append_double(std::string& out, double d) {
  if (std::isnan(d)) {
    out += "NaN";
    return;
  }
  if (std::isinf(d)) {
    out += d < 0 ? "-Infinity" : "Infinity";
    return;
  }
  char buf[40];
  auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<size_t>(res.ptr - buf));  // e.g. "-1.2345e+17"
  bool negative = sci[0] == '-';
  if (negative) sci.remove_prefix(1);
  size_t e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e))
    if (c != '.') digits += c;
  int exponent = std::atoi(std::string(sci.substr(e + 1)).c_str());

  if (negative) out += '-';
  if (exponent < -4 || exponent >= 16) {
    out += digits[0];
    if (digits.size() > 1) {
      out += '.';
      out.append(digits, 1);
    }
    out += exponent < 0 ? "e-" : "e+";
    int magnitude = std::abs(exponent);
    if (magnitude < 10) out += '0';
    append_integer(out, magnitude);
  } else if (exponent < 0) {
    out += "0.";
    out.append(static_cast<size_t>(-exponent - 1), '0');
    out += digits;
  } else {
    size_t int_digits = static_cast<size_t>(exponent) + 1;
    if (digits.size() <= int_digits) {
      out += digits;
      out.append(int_digits - digits.size(), '0');
      out += ".0";
    } else {
      out.append(digits, 0, int_digits);
      out += '.';
      out.append(digits, int_digits);
    }
  }
}

// Checked after each line and each value, so that the text stops growing
// about one value past the limit.
void check_length(const std::string& out) {
  if (out.size() > MAX_SETTINGS_BYTES)
    throw std::length_error("the settings text would be longer than " + std::to_string(MAX_SETTINGS_BYTES >> 20) +
                            " MiB, the most that is read back");
}

void append_line_start(std::string& out, std::string_view eol, size_t level) {
  check_length(out);
  out += eol;
  out.append(level * 2, ' ');
}

void append_value(std::string& out, const Record& v, std::string_view eol, size_t level) {
  if (v.is_structured() && level >= MAX_SETTINGS_DEPTH) throw std::length_error(nesting_too_deep());
  switch (v.type()) {
    case Record::value_t::object: {
      if (v.empty()) {
        out += "{}";
        break;
      }
      out += '{';
      bool first = true;
      for (auto it = v.begin(); it != v.end(); ++it) {
        if (!first) out += ',';
        first = false;
        append_line_start(out, eol, level + 1);
        append_string(out, it.key());
        out += ": ";
        append_value(out, it.value(), eol, level + 1);
      }
      append_line_start(out, eol, level);
      out += '}';
      break;
    }
    case Record::value_t::array: {
      if (v.empty()) {
        out += "[]";
        break;
      }
      out += '[';
      bool first = true;
      for (const Record& element : v) {
        if (!first) out += ',';
        first = false;
        append_line_start(out, eol, level + 1);
        append_value(out, element, eol, level + 1);
      }
      append_line_start(out, eol, level);
      out += ']';
      break;
    }
    case Record::value_t::string:
      append_string(out, v.get_ref<const std::string&>());
      break;
    case Record::value_t::boolean:
      out += v.get<bool>() ? "true" : "false";
      break;
    case Record::value_t::number_integer:
      append_integer(out, v.get<Record::number_integer_t>());
      break;
    case Record::value_t::number_unsigned:
      append_integer(out, v.get<Record::number_unsigned_t>());
      break;
    case Record::value_t::number_float:
      append_double(out, v.get<double>());
      break;
    case Record::value_t::binary:
      if (std::optional<std::string> digits = big_integer_text(v)) {
        out += *digits;
        break;
      }
      out += "null";  // no other binary value enters a record
      break;
    // A record never holds the parser's "discarded" marker.
    case Record::value_t::discarded:
    case Record::value_t::null:
      out += "null";
      break;
  }
}

}  // namespace

std::string write_settings_text(const Record& value, std::string_view eol) {
  std::string out;
  append_value(out, value, eol, 0);
  check_length(out);
  return out;
}

}  // namespace orvante
