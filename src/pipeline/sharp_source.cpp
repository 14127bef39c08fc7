// libvips (through GLib) first: Qt's "signals" macro breaks GLib's headers.
#include <vips/vips8>

#include "pipeline/sharp_source.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <utility>

#include <QPainter>
#include <QTransform>

#include "base/file_time.hpp"
#include "base/regular_file.hpp"
#include "base/utf8.hpp"
#include "pipeline/format_decode.hpp"
#include "pipeline/image_decode.hpp"
#include "pipeline/library_words.hpp"

namespace orvante {

struct SharpPicture {
  // At the source's own depth and bands: the drawing makes 8-bit RGB of the
  // part it draws, the pixel values are read from it as they are.
  vips::VImage image;
  vips::VImage (*eight_bit)(vips::VImage part) = to_rgb8;
  int shrink = 1;
  SizePair full;  // upright, before any shrink
  // The picture at its level (upright, reduced by 1/shrink) and the part of
  // it that `image` holds: all of it, or the area a first view needed.
  SizePair level;
  PixelRect part;
  // The source's time when it was decoded: a file rewritten under the same
  // name (an instrument saving again) is decoded anew.
  FileTime modified;
};

namespace {

vips::VImage jpeg_header(const vips::VSource& source, int shrink) {
  vips::VOption* options = vips::VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL);
  if (shrink > 1) options->set("shrink", shrink);
  return vips::VImage::jpegload_source(source, options);
}

// The drawn picture is the picture at its level scaled by f: drawn edge =
// f * level edge. Only the level's rows and columns under the region are
// read, first boxed down by a whole factor when the drawing is less than
// half their size, so that the bilinear pass never skips samples.
struct Window {
  PixelRect area;  // of the level
  int kx = 1, ky = 1;
  double fx = 1, fy = 1;
};

Window window_for(SizePair level, SizePair drawn, PixelRect r) {
  Window out;
  out.fx = static_cast<double>(drawn.w) / level.w;
  out.fy = static_cast<double>(drawn.h) / level.h;
  out.kx = out.fx < 0.5 ? static_cast<int>(1.0 / out.fx) : 1;
  out.ky = out.fy < 0.5 ? static_cast<int>(1.0 / out.fy) : 1;
  // Two samples of margin cover the bilinear reach at any scale.
  auto span = [](int from, int len, double f, int k, int limit) {
    int lo = static_cast<int>(std::floor(from / f)) - 2 * k;
    int hi = static_cast<int>(std::ceil((from + len) / f)) + 2 * k;
    lo = std::clamp(lo, 0, limit - 1) / k * k;
    hi = std::clamp(hi, lo + k, limit);
    // Whole boxes only: a partial one at the far edge would be averaged
    // over fewer samples at a wrong place.
    if (k > 1 && hi - lo >= k) hi = lo + (hi - lo) / k * k;
    return std::make_pair(lo, hi);
  };
  auto [x0, x1] = span(r.x, r.w, out.fx, out.kx, level.w);
  auto [y0, y1] = span(r.y, r.h, out.fy, out.ky, level.h);
  out.area = {x0, y0, x1 - x0, y1 - y0};
  return out;
}

bool holds(const PixelRect& part, const PixelRect& a) {
  return a.x >= part.x && a.y >= part.y && a.x + a.w <= part.x + part.w && a.y + a.h <= part.y + part.h;
}

// 8-bit RGB already, in memory: what the drawing reads in place.
bool drawable_as_is(const vips::VImage& image, vips::VImage (*eight_bit)(vips::VImage)) {
  return image.get_image()->data && image.format() == VIPS_FORMAT_UCHAR && image.bands() == 3 &&
         eight_bit(image).get_image() == image.get_image();
}

// The pass itself is Qt's transformed image drawing: libvips' affine,
// without threads, took 220 ms for a 1680 x 1200 part, this about a tenth of
// that. `image` holds `part` of the level. Qt reads three-byte pixels as
// they are and interpolates as from four-byte ones, to the same pixels; a
// four-byte copy of a 1504 x 1076 part took 6-14 ms of a first view's 15-20.
QImage region_of(const vips::VImage& image, SizePair level, PixelRect part, SizePair drawn, PixelRect r,
                 vips::VImage (*eight_bit)(vips::VImage)) {
  const Window w = window_for(level, drawn, r);
  const PixelRect& a = w.area;
  if (!holds(part, a)) throw DecodeError("the region lies outside the part decoded");
  vips::VImage pixels;  // holds what `source` points into
  const uchar* first = nullptr;
  int width = a.w, height = a.h;
  if (w.kx == 1 && w.ky == 1 && drawable_as_is(image, eight_bit)) {
    pixels = image;
    first = VIPS_IMAGE_ADDR(image.get_image(), a.x - part.x, a.y - part.y);
  } else {
    vips::VImage piece = image.extract_area(a.x - part.x, a.y - part.y, a.w, a.h);
    if (w.kx > 1 || w.ky > 1) piece = piece.shrink(w.kx, w.ky);
    pixels = eight_bit(piece).copy_memory();
    first = static_cast<const uchar*>(pixels.data());
    width = pixels.width();
    height = pixels.height();
  }
  const QImage source(first, width, height, static_cast<qsizetype>(VIPS_IMAGE_SIZEOF_LINE(pixels.get_image())),
                      QImage::Format_RGB888);

  QImage out(r.w, r.h, QImage::Format_RGB32);
  if (out.isNull() || source.isNull()) throw std::bad_alloc();
  out.fill(Qt::black);
  QPainter painter(&out);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.setTransform(QTransform(w.fx * w.kx, 0, 0, w.fy * w.ky, w.fx * a.x - r.x, w.fy * a.y - r.y));
  painter.drawImage(QPointF(0, 0), source);
  painter.end();
  return out;
}

QImage region_of(const vips::VImage& image, SizePair drawn, PixelRect r, vips::VImage (*eight_bit)(vips::VImage)) {
  const SizePair level{image.width(), image.height()};
  return region_of(image, level, {0, 0, level.w, level.h}, drawn, r, eight_bit);
}

}  // namespace

int sharp_shrink_for(SizePair full, SizePair drawn) {
  for (int s : {8, 4, 2}) {
    const long long w = (static_cast<long long>(full.w) + s - 1) / s;
    const long long h = (static_cast<long long>(full.h) + s - 1) / s;
    if (w >= drawn.w && h >= drawn.h) return s;
  }
  return 1;
}

SizePair sharp_size(const SharpPicture& picture) { return picture.level; }
int sharp_shrink(const SharpPicture& picture) { return picture.shrink; }
long long sharp_bytes(const SharpPicture& picture) {
  return static_cast<long long>(picture.image.width()) * picture.image.height() * picture.image.bands() *
         static_cast<long long>(vips_format_sizeof(picture.image.format()));
}

std::optional<SharpPixel> sharp_pixel(const SharpPicture& picture, int x, int y) {
  if (picture.shrink != 1 || !holds(picture.part, {x, y, 1, 1})) return std::nullopt;
  x -= picture.part.x;
  y -= picture.part.y;
  SharpPixel out;
  VipsImage* im = picture.image.get_image();
  if (im->data) {
    // Pixels in memory (an upright picture): read in place, without a
    // pixel pipeline for one point.
    const VipsPel* at = VIPS_IMAGE_ADDR(im, x, y);
    const int bands = picture.image.bands();
    out.values.reserve(static_cast<size_t>(bands));
    auto take = [&](auto sample) {
      using T = decltype(sample);
      for (int b = 0; b < bands; ++b) {
        T v;
        std::memcpy(&v, at + static_cast<size_t>(b) * sizeof(T), sizeof(T));
        out.values.push_back(static_cast<double>(v));
      }
    };
    switch (picture.image.format()) {
      case VIPS_FORMAT_UCHAR:
        take(static_cast<unsigned char>(0));
        break;
      case VIPS_FORMAT_CHAR:
        take(static_cast<signed char>(0));
        break;
      case VIPS_FORMAT_USHORT:
        take(static_cast<unsigned short>(0));
        break;
      case VIPS_FORMAT_SHORT:
        take(static_cast<short>(0));
        break;
      case VIPS_FORMAT_UINT:
        take(0U);
        break;
      case VIPS_FORMAT_INT:
        take(0);
        break;
      case VIPS_FORMAT_FLOAT:
        take(0.0F);
        break;
      case VIPS_FORMAT_DOUBLE:
        take(0.0);
        break;
      default:
        break;
    }
  }
  if (out.values.empty()) {
    try {
      out.values = picture.image.getpoint(x, y);
    } catch (const vips::VError&) {
      return std::nullopt;
    }
  }
  switch (picture.image.format()) {
    case VIPS_FORMAT_UCHAR:
      out.type_max = 255;
      break;
    case VIPS_FORMAT_USHORT:
      out.type_max = 65535;
      break;
    case VIPS_FORMAT_UINT:
      out.type_max = 4294967295.0;
      break;
    case VIPS_FORMAT_CHAR:
      out.type_max = 127;
      break;
    case VIPS_FORMAT_SHORT:
      out.type_max = 32767;
      break;
    case VIPS_FORMAT_INT:
      out.type_max = 2147483647.0;
      break;
    case VIPS_FORMAT_FLOAT:
    case VIPS_FORMAT_DOUBLE:
      out.integral = false;
      break;
    default:
      break;
  }
  return out;
}

namespace {

std::shared_ptr<const RegularFile> open_source(const fs::path& src) {
  return std::make_shared<const RegularFile>(open_regular_file_nonblocking(src));
}

// Decodes the opened source at 1/shrink, through its format's guards.
SharpPictureRef decode_opened(const fs::path& src, const OpenedPicture& opened, int shrink, FileTime modified,
                              const BeforeSharpPixels& before_pixels) {
  auto picture = std::make_shared<SharpPicture>();
  picture->modified = modified;
  if (opened.header_read && before_pixels) before_pixels(src);
  picture->image = opened.decode(shrink);
  if (opened.eight_bit) picture->eight_bit = opened.eight_bit;
  picture->shrink = shrink;
  picture->level = {picture->image.width(), picture->image.height()};
  picture->part = {0, 0, picture->level.w, picture->level.h};
  picture->full = opened.upright.w > 0 ? opened.upright : picture->level;
  return picture;
}

// The upright picture of `full` pixels at 1/shrink, as the decoder gives it.
SizePair level_of(SizePair full, int shrink) { return {std::max(1, full.w / shrink), std::max(1, full.h / shrink)}; }

// Only the area of the level under `region` of the drawing.
SharpPictureRef decode_opened_area(const fs::path& src, const OpenedPicture& opened, int shrink, FileTime modified,
                                   SizePair drawn, PixelRect region, const BeforeSharpPixels& before_pixels) {
  auto picture = std::make_shared<SharpPicture>();
  picture->modified = modified;
  picture->shrink = shrink;
  picture->full = opened.upright;
  picture->level = level_of(opened.upright, shrink);
  picture->part = window_for(picture->level, drawn, region).area;
  if (before_pixels) before_pixels(src);
  const PixelRect& a = picture->part;
  picture->image = opened.decode_area(shrink, {a.x, a.y, a.w, a.h});
  if (opened.eight_bit) picture->eight_bit = opened.eight_bit;
  return picture;
}

}  // namespace

SizePair source_upright_size(const fs::path& src) {
  auto file = open_source(src);
  const FormatDecoder& decoder = decoder_for(*file);
  if (!decoder.shrinks_on_load) throw DecodeError("no header size without decoding");
  return decoder.open(std::move(file), {}).upright;
}

QImage draw_sharp_region(const SharpPicture& picture, SizePair drawn, PixelRect region) {
  return region_of(picture.image, picture.level, picture.part, drawn, region, picture.eight_bit);
}

Result<QImage> draw_rendition_region(const fs::path& rendition, SizePair drawn, PixelRect region) {
  const LibraryWordsSpan words;
  try {
    vips::VSource source = rendition_source(rendition);
    vips::VImage image = to_rgb8(jpeg_header(source, 1)).copy_memory();
    return region_of(image, drawn, region, [](vips::VImage part) { return part; });
  } catch (const std::exception& e) {
    return Status::failure(one_line(LibraryWordsSpan::own(e.what())));
  }
}

Result<SizePair> rendition_size(const fs::path& rendition) {
  const LibraryWordsSpan words;
  try {
    vips::VSource source = rendition_source(rendition);
    vips::VImage head = jpeg_header(source, 1);
    return SizePair{head.width(), head.height()};
  } catch (const std::exception& e) {
    const std::string why = LibraryWordsSpan::own(e.what());
    return Status::failure(why.empty() ? "cannot read rendition" : one_line(why));
  }
}

SharpPictureRef SharpSource::want(const fs::path& src) {
  std::lock_guard<std::mutex> hold(lock_);
  wanted_ = src;
  if (!held_ || held_src_ == src) return nullptr;
  held_src_.clear();
  return std::move(held_);
}

SharpPictureRef SharpSource::release() {
  std::lock_guard<std::mutex> hold(lock_);
  wanted_.clear();
  held_src_.clear();
  return std::move(held_);
}

SharpPictureRef SharpSource::picture_for(const fs::path& src, SizePair drawn, SizePair rendition, std::string* error,
                                         PixelRect region) {
  const LibraryWordsSpan words;
  try {
    return find_or_decode(src, drawn, rendition, false, region);
  } catch (const std::exception& e) {
    const std::string why = LibraryWordsSpan::own(e.what());
    if (error) *error = why.empty() ? "cannot decode " + utf8_path(src) : one_line(why);
    return nullptr;
  }
}

SharpPictureRef SharpSource::every_pixel_of(const fs::path& src, std::string* error) {
  const LibraryWordsSpan words;
  try {
    return find_or_decode(src, {}, {}, true, {});
  } catch (const std::exception& e) {
    const std::string why = LibraryWordsSpan::own(e.what());
    if (error) *error = why.empty() ? "cannot decode " + utf8_path(src) : one_line(why);
    return nullptr;
  }
}

SharpPictureRef SharpSource::find_or_decode(const fs::path& src, SizePair drawn, SizePair rendition, bool every_pixel,
                                            PixelRect region) {
  std::error_code ec;
  const std::optional<FileTime> read_time = modification_time(src, ec);
  if (!read_time) throw DecodeError(ec.message());
  const FileTime modified = *read_time;
  // Opened once, without waiting, and read only through what was opened:
  // a FIFO or a new file put under the name meanwhile is never opened by it.
  std::shared_ptr<const RegularFile> file = open_source(src);
  const FormatDecoder& decoder = decoder_for(*file);
  const bool levels = decoder.shrinks_on_load;
  std::optional<OpenedPicture> opened;
  SizePair full;
  {
    SharpPictureRef outdated;  // freed outside the lock
    std::lock_guard<std::mutex> hold(lock_);
    if (wanted_ != src) return nullptr;
    if (held_ && held_src_ == src && held_->modified != modified) {
      outdated = std::move(held_);
      held_src_.clear();
    }
    // NOLINTNEXTLINE(clang-analyzer-cplusplus.Move): held_ is null once moved from, so the test fails
    if (held_ && held_src_ == src) full = held_->full;
  }
  // Where the decoder has levels, the header alone says which one is wanted.
  if (levels && full.w == 0) {
    opened = decoder.open(file, {});
    full = opened->upright;
  }
  if (!every_pixel && levels && full.w <= rendition.w && full.h <= rendition.h) return nullptr;
  const int shrink = levels && !every_pixel ? sharp_shrink_for(full, drawn) : 1;
  bool first_of_src = true;
  {
    SharpPictureRef coarser;
    {
      std::lock_guard<std::mutex> hold(lock_);
      // A step past the level held (a wheel turn's first steps may decode
      // their own level) is still this level's first view.
      first_of_src = !(held_ && held_src_ == src && held_->shrink == shrink);
      auto enough = [&](const SharpPicture& p) {
        const PixelRect whole{0, 0, p.level.w, p.level.h};
        if (every_pixel || region.empty()) return p.part == whole;
        return holds(p.part, window_for(p.level, drawn, region).area);
      };
      if (held_ && held_src_ == src && held_->shrink <= shrink && enough(*held_)) {
        const SizePair have = sharp_size(*held_);
        if (!every_pixel && have.w <= rendition.w && have.h <= rendition.h) return nullptr;
        return held_;
      }
      // A coarser level of the same picture goes before the finer one is
      // made: the two are never held at once.
      coarser = std::move(held_);
      held_src_.clear();
    }
    // Back to the system now, not at some later trim.
    if (coarser) {
      coarser.reset();
      release_freed_memory();
    }
  }
  if (!opened) opened = decoder.open(std::move(file), {});
  BeforeSharpPixels before_pixels;
  {
    std::lock_guard<std::mutex> hold(lock_);
    before_pixels = before_pixels_;
  }
  // The first view of a picture (a new one under a kept view, a first zoom
  // step) needs only the area in view: a 6000 x 4000 JPEG at full scale
  // shows a fifth of itself in the view. A pan or zoom beyond it decodes the
  // whole level then.
  const bool area_only =
      first_of_src && !every_pixel && !region.empty() && opened->decode_area && opened->upright.w > 0;
  SharpPictureRef made = area_only ? decode_opened_area(src, *opened, shrink, modified, drawn, region, before_pixels)
                                   : decode_opened(src, *opened, shrink, modified, before_pixels);
  std::lock_guard<std::mutex> hold(lock_);
  ++decodes_;
  if (wanted_ == src) {
    held_ = made;
    held_src_ = src;
  }
  const SizePair have = sharp_size(*made);
  if (!every_pixel && have.w <= rendition.w && have.h <= rendition.h) return nullptr;
  return made;
}

long long SharpSource::held_bytes() const {
  std::lock_guard<std::mutex> hold(lock_);
  return held_ ? sharp_bytes(*held_) : 0;
}

int SharpSource::decodes() const {
  std::lock_guard<std::mutex> hold(lock_);
  return decodes_;
}

void SharpSource::set_before_pixels(BeforeSharpPixels seam) {
  std::lock_guard<std::mutex> hold(lock_);
  before_pixels_ = std::move(seam);
}

}  // namespace orvante
