#include <QByteArray>
#include <QCryptographicHash>
#include <string>
#include <string_view>

#include "base/utf8.hpp"
#include "pipeline/rendition.hpp"

namespace orvante {

namespace {

// A valid UTF-8 name is its own digest input. A name that is not valid in
// the system's encoding reaches us as raw bytes, kept as they are: its input
// is then no valid UTF-8, so it equals no valid name's input, and two such
// names differ in their bytes. (An escape text such as "\xff" in their place
// would meet the name that holds that text: a backslash is allowed in names.)
// A template, so that the branch for the other platform's path type is
// discarded rather than compiled.
template <class Native>
std::string native_digest_bytes(const Native& native) {
  if constexpr (sizeof(typename Native::value_type) == 1) {
    return std::string(native.data(), native.size());
  } else {
    std::u16string units(native.begin(), native.end());
    return utf8_keeping_lone_surrogates(std::u16string_view(units));
  }
}

std::string path_digest_bytes(const fs::path& src) { return native_digest_bytes(src.native()); }

}  // namespace

std::string compute_hash(const fs::path& src, SizePair size) { return compute_hash(src, size, std::string()); }

std::string compute_hash(const fs::path& src, SizePair size, const std::string& range_text) {
  QCryptographicHash sha1(QCryptographicHash::Sha1);
  const std::string path_bytes = path_digest_bytes(src);
  const std::string size_bytes = size_pair_text(size);
  sha1.addData(QByteArrayView(path_bytes.data(), static_cast<qsizetype>(path_bytes.size())));
  sha1.addData(QByteArrayView(size_bytes.data(), static_cast<qsizetype>(size_bytes.size())));
  // A separator no size text holds: "auto" never reads as part of a size.
  if (!range_text.empty()) sha1.addData(QByteArrayView(" range " + range_text));
  return sha1.result().toHex().toStdString();
}

}  // namespace orvante
