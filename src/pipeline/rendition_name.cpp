#include <QByteArray>
#include <QCryptographicHash>
#include <string>
#include <string_view>

#include "pipeline/rendition.hpp"

namespace orvante {

namespace {

// Length of the well-formed UTF-8 sequence starting at s[i], or 0 when the
// byte there starts none (stray continuation byte, overlong form, encoded
// surrogate, beyond U+10FFFF, or cut short).
size_t utf8_sequence_length(std::string_view s, size_t i) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b0 = byte(i);
  if (b0 < 0x80) return 1;
  size_t len = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  if (byte(i + 1) < lo || byte(i + 1) > hi) return 0;
  for (size_t k = 2; k < len; ++k)
    if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
  return len;
}

// A file name that is not valid in the system's encoding reaches us as raw
// bytes; the bytes that have no UTF-8 reading are left out of the digest.
std::string utf8_without_invalid(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    size_t len = utf8_sequence_length(bytes, i);
    if (len == 0) {
      ++i;
      continue;
    }
    out.append(bytes.substr(i, len));
    i += len;
  }
  return out;
}

// Windows names are UTF-16; an unpaired surrogate has no UTF-8 form and is
// left out.
[[maybe_unused]] std::string utf8_without_invalid(std::u16string_view units) {
  std::string out;
  out.reserve(units.size() * 3);
  auto put = [&](char32_t c) {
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
  };
  for (size_t i = 0; i < units.size(); ++i) {
    char32_t u = units[i];
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
        put(0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00));
        ++i;
      }
      continue;
    }
    if (u >= 0xDC00 && u <= 0xDFFF) continue;
    put(u);
  }
  return out;
}

std::string path_text_utf8(const fs::path& src) {
  const auto& native = src.native();
  if constexpr (sizeof(fs::path::value_type) == 1) {
    return utf8_without_invalid(std::string_view(native.data(), native.size()));
  } else {
    std::u16string units(native.begin(), native.end());
    return utf8_without_invalid(std::u16string_view(units));
  }
}

}  // namespace

std::string compute_hash(const fs::path& src, SizePair size) {
  QCryptographicHash sha1(QCryptographicHash::Sha1);
  const std::string path_bytes = path_text_utf8(src);
  const std::string size_bytes = size_pair_text(size);
  sha1.addData(QByteArrayView(path_bytes.data(), static_cast<qsizetype>(path_bytes.size())));
  sha1.addData(QByteArrayView(size_bytes.data(), static_cast<qsizetype>(size_bytes.size())));
  return sha1.result().toHex().toStdString();
}

}  // namespace orvante
