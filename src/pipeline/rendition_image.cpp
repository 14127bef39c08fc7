// libvips (through GLib) first: Qt's "signals" macro breaks GLib's headers.
#include <vips/vips8>

#include "pipeline/rendition_image.hpp"

#include <algorithm>
#include <cstring>
#include <exception>
#include <new>
#include <thread>

#include "pipeline/banded_resize.hpp"
#include "pipeline/image_decode.hpp"
#include "pipeline/library_words.hpp"
#include "pipeline/rendition_pixels.hpp"

namespace orvante {

namespace {

QImage to_qimage(const vips::VImage& rgb) {
  // copy_memory leaves one packed buffer of width * 3 bytes a row; QImage
  // pads its rows to four bytes, so rows are copied one by one.
  vips::VImage packed = rgb.copy_memory();
  const int w = packed.width(), h = packed.height();
  QImage out(w, h, QImage::Format_RGB888);
  if (out.isNull()) throw std::bad_alloc();
  const auto* from = static_cast<const unsigned char*>(packed.data());
  const size_t row = static_cast<size_t>(w) * 3;
  for (int y = 0; y < h; ++y) std::memcpy(out.scanLine(y), from + row * y, row);
  return out;
}

thread_local const JustWritten* just_written = nullptr;

}  // namespace

JustWritten::JustWritten(std::filesystem::path path, RenditionPixelsRef pixels)
    : path_(std::move(path)), pixels_(std::move(pixels)), outer_(just_written) {
  just_written = this;
}

JustWritten::~JustWritten() { just_written = outer_; }

const RenditionPixels* JustWritten::pixels_for(const std::filesystem::path& path) {
  for (const JustWritten* at = just_written; at; at = at->outer_)
    if (at->pixels_ && at->path_ == path) return at->pixels_.get();
  return nullptr;
}

int preview_resize_threads() {
  const unsigned cores = std::thread::hardware_concurrency();
  return static_cast<int>(std::clamp(cores, 1u, 4u));
}

Result<QImage> load_rendition(const std::filesystem::path& path) { return load_rendition_resized(path, {}); }

Result<QImage> load_rendition_resized(const std::filesystem::path& path,
                                      const std::function<SizePair(SizePair)>& target, int threads) {
  const LibraryWordsSpan words;
  auto fail = [&](const std::string& why) -> Result<QImage> {
    return Status::failure(why.empty() ? "cannot read rendition" : one_line(why));
  };
  try {
    vips::VImage image;
    const RenditionPixels* made = JustWritten::pixels_for(path);
    if (made) {
      image = made->image;
    } else {
      // The source first: options made before a throwing argument would leak.
      vips::VSource source = rendition_source(path);
      image = vips::VImage::jpegload_source(source, vips::VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL));
      // Bands of the resize need the rendition in memory, not a stream
      // (the copy still carries the stream's mark, which resize_in_bands reads).
      if (target && threads > 1) {
        image = image.copy_memory();
        image.remove(VIPS_META_SEQUENTIAL);
      }
    }
    image = to_rgb8(image);
    if (target) {
      SizePair want = target({image.width(), image.height()});
      want.w = std::max(want.w, 1);
      want.h = std::max(want.h, 1);
      // A zoomed preview may ask for many times the rendition's size; the
      // same bound as for sources keeps that from exhausting memory.
      check_pixel_bound(want.w, want.h);
      if (made && !made->drawn.is_null() && made->drawn.width() == want.w && made->drawn.height() == want.h)
        image = made->drawn;
      else if (want.w != image.width() || want.h != image.height())
        image = resize_in_bands(image, want, threads);
    }
    return to_qimage(image);
  } catch (const vips::VError& e) {
    return fail(LibraryWordsSpan::own(e.what()));
  } catch (const std::bad_alloc&) {
    return fail("out of memory");
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}

}  // namespace orvante
