#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "settings/settings_record.hpp"

namespace orvante {

// Reads JSON text into a record-shaped value. Beyond the grammar: a leading
// UTF-8 byte-order mark is an error, a repeated key counts once with its last
// value (at its first position), NaN/Infinity/-Infinity are numbers, a number
// with neither fraction nor exponent is an integer (int64, or uint64 above the
// int64 range; beyond both it becomes the nearest double), any other number a
// double. The text must be UTF-8 throughout; nesting beyond 512 levels, a zero
// byte, an escaped unpaired surrogate and a number whose exponent lies far
// beyond the double range (1e400) are errors; a number just beyond the range
// reads as an infinity, one too small for it (1e-400) as 0.0. Any JSON value
// is accepted at the top. On failure returns nothing and puts a description with
// line, column and offset in *error (when error is not null).
std::optional<Record> parse_json(std::string_view text, std::string* error);

// The settings file form: two-space indentation, one member per line, only the
// required string escapes, shortest round-trip fractions, no final line end.
std::string write_settings_text(const Record& value, std::string_view eol);

}  // namespace orvante
