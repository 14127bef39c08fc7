#pragma once

#include <QImage>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "base/result.hpp"
#include "base/size_pair.hpp"

namespace orvante {

// Reads a rendition JPEG (truncated data tolerated) into a QImage, safe on any
// thread.
Result<QImage> load_rendition(const std::filesystem::path& path);

// Reads a rendition and resizes it with Lanczos to the size that `target`
// picks from the rendition's own size (each side at least 1).
Result<QImage> load_rendition_resized(const std::filesystem::path& path,
                                      const std::function<SizePair(SizePair)>& target);

}  // namespace orvante
