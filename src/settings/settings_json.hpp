#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "settings/settings_record.hpp"

namespace orvante {

// Reads JSON text into a record-shaped value. Beyond the grammar: a leading
// UTF-8 byte-order mark is an error, a repeated key counts once with its last
// value (at its first position), NaN/Infinity/-Infinity are numbers, a number
// with neither fraction nor exponent is an integer. On failure returns nothing
// and puts a description in *error.
std::optional<Record> parse_json(std::string_view text, std::string* error);

// The settings file form: two-space indentation, one member per line, only the
// required string escapes, shortest round-trip fractions, no final line end.
std::string write_settings_text(const Record& value, std::string_view eol);

}  // namespace orvante
