#include <QByteArray>
#include <QCryptographicHash>
#include <string>
#include <string_view>

#include "pipeline/rendition.hpp"

namespace orvante {

namespace {

// Windows names are UTF-16. An unpaired surrogate has no UTF-8 form; it is
// written in the three-byte form UTF-8 would give it were it a character,
// which no valid UTF-8 text contains, so two names differing only there keep
// two digests.
[[maybe_unused]] std::string utf8_keeping_lone_surrogates(std::u16string_view units) {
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
        continue;
      }
    }
    put(u);
  }
  return out;
}

// A valid UTF-8 name is its own digest input. A name that is not valid in
// the system's encoding reaches us as raw bytes, kept as they are: its input
// is then no valid UTF-8, so it equals no valid name's input, and two such
// names differ in their bytes. (An escape text such as "\xff" in their place
// would meet the name that holds that text: a backslash is allowed in names.)
std::string path_digest_bytes(const fs::path& src) {
  const auto& native = src.native();
  if constexpr (sizeof(fs::path::value_type) == 1) {
    return std::string(native.data(), native.size());
  } else {
    std::u16string units(native.begin(), native.end());
    return utf8_keeping_lone_surrogates(std::u16string_view(units));
  }
}

}  // namespace

std::string compute_hash(const fs::path& src, SizePair size) {
  QCryptographicHash sha1(QCryptographicHash::Sha1);
  const std::string path_bytes = path_digest_bytes(src);
  const std::string size_bytes = size_pair_text(size);
  sha1.addData(QByteArrayView(path_bytes.data(), static_cast<qsizetype>(path_bytes.size())));
  sha1.addData(QByteArrayView(size_bytes.data(), static_cast<qsizetype>(size_bytes.size())));
  return sha1.result().toHex().toStdString();
}

}  // namespace orvante
