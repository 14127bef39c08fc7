#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "settings/settings_record.hpp"

namespace orvante {

// What the reader takes, and so what the writer may write: a settings file
// beyond either limit would be set aside at the next start, the user's
// settings with it. No settings file comes near them.
inline constexpr std::size_t MAX_SETTINGS_BYTES = std::size_t{16} * 1024 * 1024;
// Open objects and arrays at once, the top-level value counted.
inline constexpr std::size_t MAX_SETTINGS_DEPTH = 512;

// The failure text of a value nested deeper, the same from reader and writer.
inline std::string nesting_too_deep() {
  return "nesting deeper than " + std::to_string(MAX_SETTINGS_DEPTH) + " levels";
}

// Reads JSON text into a record-shaped value. Beyond the grammar: a leading
// UTF-8 byte-order mark is an error, a repeated key counts once with its last
// value (at its first position), NaN/Infinity/-Infinity are numbers, a number
// with neither fraction nor exponent is an integer (int64, or uint64 above the
// int64 range, or beyond both a big integer that keeps its digits, see
// big_integer.hpp), any other number a double: one beyond the double range
// reads as the infinity of its sign (1e309), one too small for it as zero
// (1e-400). The text must be UTF-8 throughout; an escaped lone surrogate
// ("\ud83d") is read as its three-byte sequence, which is not UTF-8. Nesting
// beyond MAX_SETTINGS_DEPTH and a zero byte are errors. Any JSON value is accepted at
// the top. A failure's text describes it, with line, column and offset.
Result<Record> parse_json(std::string_view text);

// The settings file form: two-space indentation, one member per line, only the
// required string escapes, shortest round-trip fractions, big integers in
// their own digits, no final line end. Throws std::invalid_argument for a text
// that is not UTF-8 (a lone surrogate that was read from an escape), which
// the file cannot hold, and std::length_error for a value that the reader
// would refuse: nested deeper than MAX_SETTINGS_DEPTH, or a text longer than
// MAX_SETTINGS_BYTES (the indentation grows with the depth, so a file that
// was read can come out far longer), stopping soon after the limit.
std::string write_settings_text(const Record& value, std::string_view eol);

}  // namespace orvante
