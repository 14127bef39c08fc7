#include "pipeline/image_decode.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string_view>

#include "base/regular_file.hpp"
#include "base/utf8.hpp"
#include "pipeline/banded_resize.hpp"
#include "pipeline/bmp_reader.hpp"
#include "pipeline/decode_budget.hpp"
#include "pipeline/decode_steps.hpp"
#include "pipeline/display_range.hpp"
#include "pipeline/exif_free_source.hpp"
#include "pipeline/format_decode.hpp"
#include "pipeline/jpeg_reader.hpp"
#include "pipeline/library_words.hpp"
#include "pipeline/rendition.hpp"

namespace orvante {

int orientation_of(const vips::VImage& image) {
  try {
    if (image.get_typeof(VIPS_META_ORIENTATION) == 0) return 1;
    return image.get_int(VIPS_META_ORIENTATION);
  } catch (const vips::VError&) {
    return 1;  // a damaged tag counts as no tag
  }
}

// The fit for the upright picture, expressed in the stored orientation, so
// that the shrink can run before the (then cheap) turn.
SizePair stored_target(const vips::VImage& image, SizePair box) {
  const int o = orientation_of(image);
  const bool swapped = o >= 5 && o <= 8;
  const SizePair stored{image.width(), image.height()};
  const SizePair upright = swapped ? SizePair{stored.h, stored.w} : stored;
  const SizePair t = fit_size(box, upright);
  return swapped ? SizePair{t.h, t.w} : t;
}

// Resizing first and turning afterwards gives the same picture as the other
// order, but the turn (which needs random access) then works on the small
// result held in memory.
vips::VImage finish(vips::VImage image, SizePair target, int threads) {
  image = to_rgb8(image);
  if (threads > 1) {
    const int orientation = orientation_of(image);
    return exif_rotate(with_orientation(resize_in_bands(image, target, threads), orientation));
  }
  image = resize_exact(image, target);
  image = image.copy_memory();
  return exif_rotate(image);
}

vips::VImage finish_native(const vips::VImage& image, SizePair target, const std::optional<DisplayRange>& range,
                           const DecodeOptions& options) {
  const vips::VImage pixels = colour_bands(image).copy_memory();
  std::optional<SampleStats> stats;
  if (options.info || (range && range->mode == DisplayRange::Mode::automatic)) stats = sample_stats(pixels);
  std::optional<std::pair<double, double>> bounds;
  if (range) bounds = resolve_range(*range, stats ? *stats : type_only_stats(pixels));
  if (options.info) {
    *options.info = picture_info(*stats, bounds, integral_samples(pixels));
    options.info->clip = clip_overlay(pixels, options.saturation.value_or(stats->type_max), target);
  }
  if (!bounds) return finish(pixels, target);
  // Grey is shrunk before it becomes three bands: a third of the work, the
  // same pixels.
  return finish(resize_exact(map_to_8bit(pixels, *bounds), target), target);
}

long long native_bytes(const vips::VImage& image) {
  return static_cast<long long>(image.width()) * image.height() * colour_bands(image).bands() *
         static_cast<long long>(vips_format_sizeof(image.format()));
}

vips::VImage sequential_load(vips::VImage (*loader)(vips::VSource, vips::VOption*), const vips::VSource& source,
                             int shrink, const char* kind) {
  vips::VOption* options = vips::VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL);
  if (shrink > 1) options->set("shrink", shrink);
  try {
    return loader(source, options);
  } catch (const vips::VError& e) {
    // A PNG cut inside its header fails with nothing but a warning said.
    if (LibraryWordsSpan::own(e.what()).empty()) throw DecodeError(std::string("cannot read ") + kind + " header");
    throw;
  }
}

bool header_flag(const vips::VImage& image, const char* name) {
  return image.get_typeof(name) != 0 && image.get_int(name) != 0;
}

void check_pixel_bound(int w, int h) {
  if (w < 1 || h < 1) throw DecodeError("image has no pixels");
  if (w > MAX_SIDE || h > MAX_SIDE || static_cast<long long>(w) * h > MAX_PIXELS)
    throw DecodeError("image too large: " + std::to_string(w) + " x " + std::to_string(h) + " pixels (limit " +
                      std::to_string(MAX_PIXELS / 1'000'000) + " megapixels, " + std::to_string(MAX_SIDE) +
                      " per side)");
}

OpenedJpeg open_jpeg(std::shared_ptr<const RegularFile> file) {
  ExifFreeSource in = exif_free_source(file, false);
  OpenedJpeg jpeg{std::move(file), in.source, vips::VImage(), {}, in.orientation, false, 0};
  // Only the header is read here; pixels are decoded when they are pulled.
  jpeg.header =
      with_orientation(sequential_load(&vips::VImage::jpegload_source, jpeg.source, 1, "JPEG"), in.orientation);
  jpeg.declared = {jpeg.header.width(), jpeg.header.height()};
  check_pixel_bound(jpeg.declared.w, jpeg.declared.h);
  // A progressive picture's coefficients are all held until its last scan:
  // a 500-byte file can declare 1.2 GB of them. libjpeg's own limit (set in
  // init_image_library) stays behind this as a second guard.
  jpeg.multiscan = header_flag(jpeg.header, "jpeg-multiscan");
  if (jpeg.multiscan) {
    const bool frame_known = in.frame.found && in.frame.width == jpeg.declared.w && in.frame.height == jpeg.declared.h;
    jpeg.coefficient_bytes = frame_known ? jpeg_coefficient_bytes(in.frame)
                                         : 2LL * jpeg.declared.w * jpeg.declared.h * std::max(jpeg.header.bands(), 1);
  }
  return jpeg;
}

vips::VImage decode_jpeg(const OpenedJpeg& jpeg, int shrink, long long result_bytes,
                         const std::function<vips::VImage(vips::VImage)>& finish, const JpegArea* area) {
  const std::string size = std::to_string(jpeg.declared.w) + " x " + std::to_string(jpeg.declared.h) + " pixels";
  check_decode_budget((jpeg.multiscan ? "progressive JPEG of " : "JPEG of ") + size, jpeg.coefficient_bytes,
                      result_bytes);
  try {
    // Our reader decodes 10-15 % faster than libvips' loader, which hands
    // libjpeg too little at a time for its fast path; what it leaves to
    // libvips (CMYK, YCCK) goes on below. libjpeg skips the EXIF blocks
    // unread, so the orientation comes from the walk of open_jpeg.
    std::optional<vips::VImage> pixels =
        area ? read_jpeg_area(*jpeg.file, shrink, jpeg.declared, *area) : read_jpeg(*jpeg.file, shrink, jpeg.declared);
    if (pixels) return finish(*pixels);
    // The same source again: the same opened file, even if the name has been
    // given to a new file meanwhile.
    vips::VImage image = jpeg.header;
    if (shrink > 1) image = sequential_load(&vips::VImage::jpegload_source, jpeg.source, shrink, "JPEG");
    if (area) image = image.extract_area(area->x, area->y, area->w, area->h);
    return finish(image);
  } catch (const vips::VError& e) {
    // libjpeg's own limit, worded after the temporary file it would
    // otherwise have used.
    if (std::string_view(e.what()).find("Backing store not supported") != std::string_view::npos)
      throw DecodeError((jpeg.multiscan ? "progressive JPEG of " : "JPEG of ") + size + " needs more than " +
                        std::to_string(RENDITION_MEMORY_BUDGET / 1'000'000) + " MB to decode");
    throw;
  }
}

vips::VImage decode_rendition(const fs::path& src, SizePair box, const DecodeOptions& options) {
  // Opened once: the format is told and the picture decoded from the same
  // file, whatever is put under its name meanwhile.
  return decode_rendition(std::make_shared<const RegularFile>(open_regular_file_nonblocking(src)), box, options);
}

vips::VImage decode_rendition(std::shared_ptr<const RegularFile> file, SizePair box, const DecodeOptions& options) {
  const FormatDecoder& decoder = decoder_for(*file);
  file->rewind();
  return decoder.rendition(std::move(file), box, options);
}

vips::VImage with_orientation(vips::VImage image, int orientation) {
  if (orientation < 1 || orientation > 8) return image;
  image = image.copy();
  image.set(VIPS_META_ORIENTATION, orientation);
  return image;
}

vips::VImage exif_rotate(vips::VImage image) {
  const int o = orientation_of(image);
  if (o < 2 || o > 8) return image;
  try {
    return image.autorot();
  } catch (const vips::VError&) {
    return image;  // an orientation that cannot be applied leaves the picture as stored
  }
}

vips::VImage to_rgb8(vips::VImage image) {
  if (image.has_alpha()) image = image.extract_band(0, vips::VImage::option()->set("n", image.bands() - 1));
  VipsInterpretation kind = vips_image_guess_interpretation(image.get_image());
  if (kind == VIPS_INTERPRETATION_CMYK) {
    // An embedded profile says what the inks mean; without one libvips
    // assumes a standard press profile.
    if (image.get_typeof(VIPS_META_ICC_NAME) != 0)
      image = image.icc_import(vips::VImage::option()->set("embedded", true));
    image = image.colourspace(VIPS_INTERPRETATION_sRGB);
  } else {
    if (kind != image.interpretation()) image = image.copy(vips::VImage::option()->set("interpretation", kind));
    // Greyscale, 16-bit and other colour models reach 8-bit sRGB here;
    // RGB16 is scaled down, not clipped.
    if (kind != VIPS_INTERPRETATION_sRGB) image = image.colourspace(VIPS_INTERPRETATION_sRGB);
  }
  if (image.format() != VIPS_FORMAT_UCHAR) image = image.cast(VIPS_FORMAT_UCHAR);
  if (image.bands() > 3) image = image.extract_band(0, vips::VImage::option()->set("n", 3));
  if (image.bands() < 3) {
    const vips::VImage grey = image.extract_band(0);
    image = vips::VImage::bandjoin({grey, grey, grey});
  }
  return image;
}

vips::VImage resize_exact(vips::VImage image, SizePair target) {
  target.w = std::max(target.w, 1);
  target.h = std::max(target.h, 1);
  if (image.width() == target.w && image.height() == target.h) return image;
  const double xfactor = static_cast<double>(image.width()) / target.w;
  const double yfactor = static_cast<double>(image.height()) / target.h;
  auto lanczos3 = [] { return vips::VImage::option()->set("kernel", VIPS_KERNEL_LANCZOS3); };
  if (xfactor >= 1.0 && yfactor >= 1.0) {
    // Reducing: libvips' reduce is Lanczos3 itself. Beyond a factor of 8 a
    // box shrink by a whole factor first leaves at least twice the target
    // for the Lanczos pass; measured on 3000 x 2000 pixels this is 4 to 5
    // times faster than the one-call resize, which in libvips 8.14 is also
    // much slower than reduce alone for factors of 4 to 10.
    const int xshrink = xfactor > 8.0 ? static_cast<int>(xfactor / 2) : 1;
    const int yshrink = yfactor > 8.0 ? static_cast<int>(yfactor / 2) : 1;
    if (xshrink > 1 || yshrink > 1) image = image.shrink(xshrink, yshrink);
    image = image.reduce(static_cast<double>(image.width()) / target.w, static_cast<double>(image.height()) / target.h,
                         lanczos3());
  } else {
    // Enlarging (a zoomed preview) in at least one direction.
    image = image.resize(1.0 / xfactor, lanczos3()->set("vscale", 1.0 / yfactor));
  }
  // libvips rounds the scaled size itself; a pixel lost or gained to that
  // rounding is put right at the far edges.
  if (image.width() != target.w || image.height() != target.h)
    image = image.gravity(VIPS_COMPASS_DIRECTION_NORTH_WEST, target.w, target.h,
                          vips::VImage::option()->set("extend", VIPS_EXTEND_COPY));
  return image;
}

std::string vips_file_name(const fs::path& p) {
#ifdef _WIN32
  return utf8_path(p);
#else
  return p.native();
#endif
}

vips::VSource rendition_source(const fs::path& p) {
  // Read whole and closed at once: a descriptor would be the C runtime's,
  // which on Windows is not libvips' own. A rendition is small.
  const RegularFile file = open_regular_file_nonblocking(p);
  const auto size = static_cast<size_t>(std::max<std::int64_t>(file.size(), 0));
  std::unique_ptr<void, decltype(&g_free)> bytes(g_malloc(std::max<size_t>(size, 1)), &g_free);
  const size_t got = file.read_at(0, bytes.get(), size);
  VipsBlob* blob = vips_blob_new(reinterpret_cast<VipsCallbackFn>(vips_area_free_cb), bytes.release(), got);
  VipsSource* source = vips_source_new_from_blob(blob);
  vips_area_unref(VIPS_AREA(blob));
  if (!source) throw vips::VError();
  return vips::VSource(source, vips::STEAL);
}

std::string one_line(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  // Each line once: libvips' one text for the whole process holds the same
  // words twice when two workers failed on one file at once.
  std::vector<std::string_view> seen;
  std::string out;
  out.reserve(text.size());
  for (size_t at = 0; at <= text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + at, end - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    at = end + 1;
    if (std::find(seen.begin(), seen.end(), line) != seen.end()) continue;
    seen.push_back(line);
    if (!out.empty() || seen.size() > 1) out += "; ";
    for (char c : line)
      if (c != '\r') out += c;
  }
  return out;
}

}  // namespace orvante
