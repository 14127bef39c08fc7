#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "settings/settings_record.hpp"

namespace orvante {

// An integer beyond the 64-bit range (123456789012345678901234567890) keeps
// its digits exactly: the record's number kinds stop at 64 bits, and a double
// would write it back as another number. Such an integer is held as a binary
// value of a subtype of its own, whose bytes are the literal's characters; no
// JSON text gives a binary value otherwise, so nothing can be mistaken for one.
inline constexpr std::uint64_t BIG_INTEGER_SUBTYPE = 0x1A7E6E2;

// literal: an optional '-' and decimal digits without a leading zero.
inline Record big_integer(std::string_view literal) {
  return Record::binary(Record::binary_t::container_type(literal.begin(), literal.end()), BIG_INTEGER_SUBTYPE);
}

// The literal of a big integer, or nothing for any other value.
inline std::optional<std::string> big_integer_text(const Record& value) {
  if (!value.is_binary()) return std::nullopt;
  const Record::binary_t& bytes = value.get_binary();
  if (!bytes.has_subtype() || bytes.subtype() != BIG_INTEGER_SUBTYPE) return std::nullopt;
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace orvante
