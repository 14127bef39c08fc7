#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace orvante {

// The JSON scanner underneath the settings reader refuses two things that the
// grammar allows: numbers beyond the double range (1e309, an integer of 310
// digits) and an escaped high surrogate without its low half ("\ud83d"). Each
// such token is overwritten, in a copy of the text, by a stand-in of the same
// length that the scanner takes, so that every offset (and every line and
// column in a message) stays that of the original text. The scanner then reads
// the copy in place and reports where each number and text begins; at a
// stand-in's offset the reader takes the original token from the text instead.
struct StandIns {
  std::string buffer;           // the text with the stand-ins
  std::vector<size_t> numbers;  // offsets of numbers stood in for, ascending
  std::vector<size_t> strings;  // offsets of the first character inside texts stood in for, ascending
};

// The text must hold no zero byte.
StandIns make_stand_ins(std::string_view text);

// The value of the JSON text whose first character inside the quotes lies at
// offset in text, with every escape decoded; a surrogate without its other
// half becomes its own three-byte sequence, as the scanner makes a lone low
// surrogate. The text there must be grammatical but for lone surrogates.
std::string decode_json_string(std::string_view text, size_t offset);

}  // namespace orvante
