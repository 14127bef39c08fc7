#include "settings/reader_stand_ins.hpp"

#include <optional>

#include "base/utf8.hpp"

namespace orvante {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool in_number_run(char c) { return is_digit(c) || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E'; }

std::optional<unsigned> hex4(std::string_view text, size_t at) {
  if (at + 4 > text.size()) return std::nullopt;
  unsigned value = 0;
  for (size_t k = at; k < at + 4; ++k) {
    char c = text[k];
    unsigned digit = c >= '0' && c <= '9'   ? static_cast<unsigned>(c - '0')
                     : c >= 'a' && c <= 'f' ? static_cast<unsigned>(c - 'a' + 10)
                     : c >= 'A' && c <= 'F' ? static_cast<unsigned>(c - 'A' + 10)
                                            : 16u;
    if (digit == 16) return std::nullopt;
    value = value * 16 + digit;
  }
  return value;
}

bool is_high_surrogate(unsigned cp) { return cp >= 0xD800 && cp <= 0xDBFF; }
bool is_low_surrogate(unsigned cp) { return cp >= 0xDC00 && cp <= 0xDFFF; }

// The code point of the \uXXXX escape at `at`, if there is one.
std::optional<unsigned> escape_at(std::string_view text, size_t at) {
  if (at + 1 >= text.size() || text[at] != '\\' || text[at + 1] != 'u') return std::nullopt;
  return hex4(text, at + 2);
}

// The whole token matches the grammar's number: -? (0 | [1-9]digit*) (. digit+)? ([eE] [+-]? digit+)?
bool is_json_number(std::string_view t) {
  size_t i = 0;
  if (i < t.size() && t[i] == '-') ++i;
  if (i >= t.size()) return false;
  if (t[i] == '0') {
    ++i;
  } else if (is_digit(t[i])) {
    while (i < t.size() && is_digit(t[i])) ++i;
  } else {
    return false;
  }
  if (i < t.size() && t[i] == '.') {
    size_t first = ++i;
    while (i < t.size() && is_digit(t[i])) ++i;
    if (i == first) return false;
  }
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    size_t first = i;
    while (i < t.size() && is_digit(t[i])) ++i;
    if (i == first) return false;
  }
  return i == t.size();
}

// The scanner refuses a positive exponent beyond 308 (less the fraction
// digits) and an integer part beyond about 308 digits; a number is stood in
// for well before either, and otherwise left to the scanner.
bool needs_stand_in(std::string_view token) {
  size_t e = token.find_first_of("eE");
  size_t int_digits = token.find_first_of(".eE");
  if (int_digits == std::string_view::npos) int_digits = token.size();
  bool big = int_digits > 300;
  if (!big && e != std::string_view::npos && e + 1 < token.size() && token[e + 1] != '-') {
    std::string_view digits = token.substr(e + 1);
    if (digits[0] == '+') digits.remove_prefix(1);
    size_t first = digits.find_first_not_of('0');
    if (first != std::string_view::npos) digits.remove_prefix(first);
    unsigned value = 0;
    for (size_t k = 0; k < digits.size() && k < 6; ++k) value = value * 10 + static_cast<unsigned>(digits[k] - '0');
    big = digits.size() > 6 || value > 250;
  }
  return big && is_json_number(token);
}

}  // namespace

StandIns make_stand_ins(std::string_view text) {
  StandIns out;
  out.buffer.assign(text);
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    char c = text[i];
    if (c == '"') {
      // Up to the closing quote; what the scanner would refuse inside is
      // refused there all the same, since the stand-in changes only escapes.
      const size_t content = i + 1;
      size_t j = content;
      while (j < n && text[j] != '"') {
        if (text[j] != '\\') {
          ++j;
          continue;
        }
        std::optional<unsigned> cp = escape_at(text, j);
        if (cp && is_high_surrogate(*cp)) {
          std::optional<unsigned> next = escape_at(text, j + 6);
          if (next && is_low_surrogate(*next)) {
            j += 12;
            continue;
          }
          out.buffer.replace(j, 6, "\\u003f");
          if (out.strings.empty() || out.strings.back() != content) out.strings.push_back(content);
          j += 6;
          continue;
        }
        j += 2;  // the escaped character; the digits of \uXXXX follow as plain ones
      }
      i = j + 1;
    } else if (c == '-' || is_digit(c)) {
      size_t j = i;
      while (j < n && in_number_run(text[j])) ++j;
      std::string_view token = text.substr(i, j - i);
      if (needs_stand_in(token)) {
        // "0e000" or "-0e00": a number of the same length, always in range.
        size_t at = i;
        if (token[0] == '-') out.buffer[at++] = '-';
        out.buffer[at++] = '0';
        out.buffer[at++] = 'e';
        while (at < j) out.buffer[at++] = '0';
        out.numbers.push_back(i);
      }
      i = j;
    } else {
      ++i;
    }
  }
  return out;
}

std::string decode_json_string(std::string_view text, size_t offset) {
  std::string out;
  size_t j = offset;
  while (j < text.size() && text[j] != '"') {
    if (text[j] != '\\') {
      out += text[j++];
      continue;
    }
    if (j + 1 >= text.size()) break;
    char e = text[j + 1];
    if (e == 'u') {
      unsigned cp = hex4(text, j + 2).value_or(0xFFFD);
      j += 6;
      if (is_high_surrogate(cp)) {
        std::optional<unsigned> low = escape_at(text, j);
        if (low && is_low_surrogate(*low)) {
          cp = 0x10000 + ((cp - 0xD800) << 10) + (*low - 0xDC00);
          j += 6;
        }
      }
      append_utf8(out, cp);
      continue;
    }
    switch (e) {
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      default:
        out += e;  // " \ /
    }
    j += 2;
  }
  return out;
}

}  // namespace orvante
