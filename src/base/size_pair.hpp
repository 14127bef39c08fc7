#pragma once

#include <string>

namespace orvante {

// Width and height in pixels.
struct SizePair {
  int w = 0;
  int h = 0;
  friend bool operator==(const SizePair&, const SizePair&) = default;
};

// The text form inside a rendition name: "(200, 160)".
inline std::string size_pair_text(SizePair s) {
  std::string text(1, '(');
  text += std::to_string(s.w);
  text += ", ";
  text += std::to_string(s.h);
  text += ')';
  return text;
}

}  // namespace orvante
