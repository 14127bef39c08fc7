// Files that look like pictures by name and are not good ones.
#pragma once

#include <string>

#include "picture_maker.hpp"

namespace orvante_sim {

enum class BrokenKind { truncated, empty, text, huge_png, huge_jpeg };

constexpr int kBrokenKinds = 5;

// The side that the "huge" files declare in their headers.
constexpr unsigned kHugeSide = 64250;

// The word in the file name ("broken-truncated-0007.jpg") and its extension.
const char* broken_label(BrokenKind kind);
const char* broken_extension(BrokenKind kind);

// `maker` supplies the good JPEG that is cut short, of `size`.
std::string make_broken(BrokenKind kind, const PictureMaker& maker, Size size,
                        long long number, int quality);

}  // namespace orvante_sim
