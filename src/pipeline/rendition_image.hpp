#pragma once

#include <QImage>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/result.hpp"
#include "base/size_pair.hpp"

namespace orvante {

// Reads a rendition JPEG (truncated data tolerated) into a QImage, safe on any
// thread.
Result<QImage> load_rendition(const std::filesystem::path& path);

// Reads a rendition and resizes it with Lanczos to the size that `target`
// picks from the rendition's own size (each side at least 1), on `threads`
// threads at once.
Result<QImage> load_rendition_resized(const std::filesystem::path& path,
                                      const std::function<SizePair(SizePair)>& target, int threads = 1);

// How many threads the resize of the shown picture's preview may use: a
// few, never more than the machine has cores.
int preview_resize_threads();

struct RenditionPixels;
using RenditionPixelsRef = std::shared_ptr<const RenditionPixels>;

// While one lives, load_rendition_resized on this thread takes the pixels
// of the rendition just written at `path` from memory instead of decoding
// the file again: the callbacks that draw a new picture run right after
// its rendition is made, and the decode would only give the same pixels
// back (with the encoder's small losses) tens of milliseconds later.
class JustWritten {
 public:
  JustWritten(std::filesystem::path path, RenditionPixelsRef pixels);
  ~JustWritten();
  JustWritten(const JustWritten&) = delete;
  JustWritten& operator=(const JustWritten&) = delete;
  // The pixels of the rendition at path written on this thread, if any.
  static const RenditionPixels* pixels_for(const std::filesystem::path& path);

 private:
  std::filesystem::path path_;
  RenditionPixelsRef pixels_;
  const JustWritten* outer_;
};

}  // namespace orvante
