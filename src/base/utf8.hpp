#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace orvante {

// Length of the valid UTF-8 sequence at s[i], or 0 when the bytes there are
// not one (overlong forms, surrogates and values above U+10FFFF included).
inline size_t utf8_sequence_length(std::string_view s, size_t i) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = byte(i);
  if (c < 0x80) return 1;
  size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
  if (len == 0 || c > 0xF4 || i + len > s.size()) return 0;
  for (size_t k = 1; k < len; ++k)
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
  unsigned char c1 = byte(i + 1);
  if (c == 0xE0 && c1 < 0xA0) return 0;
  if (c == 0xED && c1 > 0x9F) return 0;
  if (c == 0xF0 && c1 < 0x90) return 0;
  if (c == 0xF4 && c1 > 0x8F) return 0;
  return len;
}

// Offset of the first byte that does not begin a valid UTF-8 sequence, or
// npos when all of s is valid.
inline size_t utf8_invalid_offset(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    size_t len = utf8_sequence_length(s, i);
    if (len == 0) return i;
    i += len;
  }
  return std::string_view::npos;
}

// Appends the UTF-8 form of the code point c (at most U+10FFFF). A surrogate
// (U+D800 to U+DFFF) gets the three-byte form it would have were it a
// character, which no valid UTF-8 text holds, so that a lone surrogate stays
// apart from every text.
inline void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// UTF-16 text as UTF-8, pairs of surrogates joined; a surrogate without its
// other half is kept in its own three-byte form (see append_utf8). Windows
// names are UTF-16 and may hold such halves.
inline std::string utf8_keeping_lone_surrogates(std::u16string_view units) {
  std::string out;
  out.reserve(units.size() * 3);
  for (size_t i = 0; i < units.size(); ++i) {
    char32_t u = units[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      ++i;
      continue;
    }
    append_utf8(out, u);
  }
  return out;
}

// A path as UTF-8 text, for messages: string() may throw on Windows for a
// name outside the ANSI code page.
inline std::string utf8_path(const std::filesystem::path& path) {
  std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// A path from UTF-8 text (settings, the program's own texts), alike on every
// system: std::filesystem::path(std::string) reads the bytes in the ANSI code
// page on Windows, where a name outside it turns into "?" and names nothing.
// Never throws: the three-byte form of a lone surrogate (see append_utf8)
// gives that half back, and bytes that are no UTF-8 become U+FFFD.
inline std::filesystem::path path_from_utf8(std::string_view text) {
#ifdef _WIN32
  std::wstring units;
  units.reserve(text.size());
  auto byte = [&](size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(text[k])); };
  for (size_t i = 0; i < text.size();) {
    const size_t len = utf8_sequence_length(text, i);
    if (len == 0) {
      const bool lone_half =
          byte(i) == 0xED && i + 2 < text.size() && (byte(i + 1) & 0xE0) == 0xA0 && (byte(i + 2) & 0xC0) == 0x80;
      if (lone_half) {
        units += static_cast<wchar_t>(0xD000 | ((byte(i + 1) & 0x3F) << 6) | (byte(i + 2) & 0x3F));
        i += 3;
      } else {
        units += L'\uFFFD';
        ++i;
      }
      continue;
    }
    char32_t c = len == 1 ? byte(i) : byte(i) & (0x7F >> len);
    for (size_t k = 1; k < len; ++k) c = (c << 6) | (byte(i + k) & 0x3F);
    if (c >= 0x10000) {
      units += static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
      units += static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      units += static_cast<wchar_t>(c);
    }
    i += len;
  }
  return std::filesystem::path(std::move(units));
#else
  return std::filesystem::path(std::string(text));
#endif
}

}  // namespace orvante
