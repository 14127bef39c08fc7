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
inline std::string size_pair_text(SizePair s) { return "(" + std::to_string(s.w) + ", " + std::to_string(s.h) + ")"; }

}  // namespace orvante
