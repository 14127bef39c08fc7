#include "pipeline/format_decode.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "pipeline/bmp_reader.hpp"
#include "pipeline/decode_budget.hpp"
#include "pipeline/decode_steps.hpp"
#include "pipeline/display_range.hpp"
#include "pipeline/exif_free_source.hpp"
#include "pipeline/jpeg_reader.hpp"
#include "pipeline/rendition.hpp"
#include "scan/tiff_layout.hpp"

namespace orvante {

namespace {

vips::VImage decode_rendition_jpeg(std::shared_ptr<const RegularFile> file, SizePair box,
                                   const DecodeOptions& options) {
  const OpenedJpeg jpeg = open_jpeg(std::move(file));
  const SizePair target = stored_target(jpeg.header, box);
  if (options.info && options.info_always) {
    // The statistics of every pixel: no shrink while decoding.
    const long long whole = native_bytes(jpeg.header) + result_bytes(target);
    return decode_jpeg(jpeg, 1, whole, [&](vips::VImage pixels) {
      return finish_native(with_orientation(std::move(pixels), jpeg.orientation), target, std::nullopt, options);
    });
  }
  const int shrink =
      options.shrink_on_load ? jpeg_rendition_shrink(jpeg.declared, orientation_of(jpeg.header), box) : 1;
  return decode_jpeg(jpeg, shrink, result_bytes(target), [&](vips::VImage pixels) {
    return finish(with_orientation(std::move(pixels), jpeg.orientation), target, options.resize_threads);
  });
}

// Deflate expands its input at most 1032 times: rows beyond what the file's
// compressed data can fill at that rate are certainly the decoder's filling.
// Counted generously (one more row), since a row too many costs little.
long long png_rows_within_reach(const PngLayout& png) {
  static constexpr int channels[] = {1, 0, 3, 1, 2, 0, 4};
  const int c = png.colour_type >= 0 && png.colour_type <= 6 ? channels[png.colour_type] : 0;
  if (!png.found || c == 0 || png.width < 1) return png.height;
  const long long row = 1 + (static_cast<long long>(png.width) * c * png.bit_depth + 7) / 8;
  return (png.idat_bytes + 1) * 1032 / row + 1;
}

// A picture of which only the top rows can hold data: those rows are decoded
// and shrunk, and the rest of the rendition filled black, as the decoder
// fills a file that ends early. An 80-byte file declaring 20000 x 20000
// pixels of 16-bit RGBA otherwise takes seconds of shrinking black.
vips::VImage finish_top_rows(vips::VImage image, int rows, SizePair target) {
  const int part_h = static_cast<int>(std::clamp<long long>(
      (static_cast<long long>(target.h) * rows + image.height() - 1) / image.height(), 1, target.h));
  image = to_rgb8(image.crop(0, 0, image.width(), rows));
  image = resize_exact(image, {target.w, part_h});
  image = image.embed(0, 0, target.w, target.h, vips::VImage::option()->set("extend", VIPS_EXTEND_BLACK));
  image = image.copy_memory();
  return exif_rotate(image);
}

vips::VImage decode_png(std::shared_ptr<const RegularFile> file, SizePair box, const DecodeOptions& options) {
  const ExifFreeSource in = exif_free_source(std::move(file), true);
  vips::VImage image =
      with_orientation(sequential_load(&vips::VImage::pngload_source, in.source, 1, "PNG"), in.orientation);
  check_pixel_bound(image.width(), image.height());
  const SizePair target = stored_target(image, box);
  const std::string what = std::string(header_flag(image, "interlaced") ? "interlaced " : "") + "PNG of " +
                           std::to_string(image.width()) + " x " + std::to_string(image.height()) + " pixels";
  // An interlaced PNG is decoded whole into memory, at its bit depth, before
  // the first row is read: 1 MB of file can fill 1 GB.
  const long long whole = header_flag(image, "interlaced")
                              ? static_cast<long long>(image.width()) * image.height() * image.bands() *
                                    static_cast<long long>(vips_format_sizeof(image.format()))
                              : 0;
  check_rendition_budget(what, whole, target);
  const bool layout_known = in.png.found && in.png.width == image.width() && in.png.height == image.height();
  const long long rows = layout_known ? png_rows_within_reach(in.png) : image.height();
  if (!header_flag(image, "interlaced") && rows < image.height())
    return finish_top_rows(image, static_cast<int>(rows), target);
  const std::optional<DisplayRange> range =
      more_than_8_bits(image) ? range_in_force(false, options.range) : std::nullopt;
  if (range || (options.info && options.info_always)) {
    check_rendition_budget(what, std::max(whole, native_bytes(image)), target);
    return finish_native(image, target, range, options);
  }
  return finish(image, target);
}

// libvips has no BMP reader of its own and would hand BMP to a general
// purpose library; ours shrinks while it reads, so the full picture is never
// held.
// NOLINTNEXTLINE(performance-unnecessary-value-param): the one signature of every decoder
vips::VImage decode_bmp(std::shared_ptr<const RegularFile> file, SizePair box, const DecodeOptions& options) {
  const BmpPicture bmp = read_bmp(*file, box);
  // The reader shrinks while it reads: the statistics are of what it gives.
  if (options.info && options.info_always)
    return finish_native(bmp.image, fit_size(box, bmp.declared), std::nullopt, options);
  return finish(bmp.image, fit_size(box, bmp.declared));
}

// ---- TIFF ------------------------------------------------------------------

std::string tiff_size_text(const TiffPage& p) {
  return std::to_string(p.width) + " x " + std::to_string(p.height) + " pixels";
}

// At most how many times a compression expands the data it is given, so
// that a declared size the file cannot fill is refused from the header;
// generous, since a wrong refusal costs a picture. Nothing for the kinds
// without a bound worth the name (JPEG in TIFF: libjpeg checks its own).
std::optional<long long> expansion_bound(std::uint32_t compression) {
  switch (compression) {
    case 1:  // none
      return 1;
    case 32773:  // PackBits: 2 bytes give at most 128
      return 64;
    case 8:      // Deflate
    case 32946:  // old Deflate
      return 1032;
    case 5:  // LZW: a 9 to 12-bit code gives at most 4096 bytes
      return 4096;
    default:
      return std::nullopt;
  }
}

// The file's structure judged before libtiff sees it: the page chain, and
// the wanted page's pixel bound, tile size and the data it can hold.
TiffLayout checked_tiff_layout(const RegularFile& file, int page) {
  const ReadAt read = [&](std::uint64_t offset, void* into, std::size_t n) -> std::size_t {
    if (offset > static_cast<std::uint64_t>(file.size())) return 0;
    return file.read_at(static_cast<std::int64_t>(offset), into, n);
  };
  const std::optional<TiffLayout> layout = read_tiff_layout(read, MAX_TIFF_PAGES, page);
  if (!layout) throw DecodeError("damaged TIFF: its first directory cannot be read");
  if (layout->loop) throw DecodeError("damaged TIFF: its directories form a loop");
  if (layout->pages > MAX_TIFF_PAGES)
    throw DecodeError("TIFF of more than " + std::to_string(MAX_TIFF_PAGES) + " pages");
  if (page < 0 || page >= layout->pages)
    throw DecodeError("TIFF has no page " + std::to_string(page + 1) + " of " + std::to_string(layout->pages));
  const TiffPage& p = layout->page;
  check_pixel_bound(static_cast<int>(std::min<std::uint32_t>(p.width, MAX_SIDE + 1)),
                    static_cast<int>(std::min<std::uint32_t>(p.height, MAX_SIDE + 1)));
  if (p.tiled && (p.tile_width == 0 || p.tile_height == 0))
    throw DecodeError("damaged TIFF: tiles of " + std::to_string(p.tile_width) + " x " + std::to_string(p.tile_height) +
                      " pixels");
  const long long declared = (static_cast<long long>(p.width) * p.samples_per_pixel * p.bits_per_sample + 7) / 8 *
                             static_cast<long long>(p.height);
  if (const std::optional<long long> bound = expansion_bound(p.compression)) {
    const long long held = static_cast<long long>(std::min<std::uint64_t>(p.data_bytes, file.size()));
    if (held * *bound < declared)
      throw DecodeError("TIFF of " + tiff_size_text(p) + " whose " + std::to_string(held) +
                        " bytes of data cannot hold them");
  }
  return *layout;
}

// What libtiff and the loader hold of the whole picture at once: a strip,
// or a row of tiles, decoded, and the loader's copy of it.
long long tiff_decoder_bytes(const TiffPage& p) {
  const long long pixel = (static_cast<long long>(p.samples_per_pixel) * p.bits_per_sample + 7) / 8;
  long long rows = p.rows_per_strip == 0 ? p.height : std::min(p.rows_per_strip, p.height);
  long long width = p.width;
  if (p.tiled) {
    rows = p.tile_height;
    width = (static_cast<long long>(p.width) + p.tile_width - 1) / p.tile_width * p.tile_width;
  }
  return 2 * rows * width * pixel;
}

struct OpenedTiff {
  std::shared_ptr<const RegularFile> file;
  vips::VSource source;
  vips::VImage header;
  TiffLayout layout;
};

// libtiff reads the opened file through our own reads (seeking), by the loader for
// TIFF alone; a decode error anywhere, a strip cut short included, fails the
// whole picture, so that one being written is never shown half.
OpenedTiff open_tiff(std::shared_ptr<const RegularFile> file, int page) {
  const TiffLayout layout = checked_tiff_layout(*file, page);
  OpenedTiff tiff{std::move(file), vips::VSource(nullptr), vips::VImage(), layout};
  tiff.source = opened_file_source(tiff.file);
  tiff.header = vips::VImage::tiffload_source(tiff.source, vips::VImage::option()
                                                               ->set("page", page)
                                                               ->set("access", VIPS_ACCESS_SEQUENTIAL)
                                                               ->set("fail_on", VIPS_FAIL_ON_ERROR));
  check_pixel_bound(tiff.header.width(), tiff.header.height());
  return tiff;
}

void check_tiff_budget(const OpenedTiff& tiff, long long result) {
  const TiffPage& p = tiff.layout.page;
  check_decode_budget("TIFF of " + tiff_size_text(p), tiff_decoder_bytes(p), result);
}

// Shrunk in its own bands first: a grey picture becomes three bands only at
// the rendition's size.
// Of a pyramid (reduced copies of the page in its sub-directories, largest
// first), the smallest that still leaves twice the target in each direction
// for the Lanczos pass; the page itself when none does.
vips::VImage pyramid_level(const OpenedTiff& tiff, int page, SizePair target) {
  if (tiff.header.get_typeof("n-subifds") == 0) return tiff.header;
  for (int level = tiff.header.get_int("n-subifds") - 1; level >= 0; --level) {
    vips::VImage reduced = vips::VImage::tiffload_source(tiff.source, vips::VImage::option()
                                                                          ->set("page", page)
                                                                          ->set("subifd", level)
                                                                          ->set("access", VIPS_ACCESS_SEQUENTIAL)
                                                                          ->set("fail_on", VIPS_FAIL_ON_ERROR));
    if (reduced.width() >= 2LL * target.w && reduced.height() >= 2LL * target.h) return reduced;
  }
  return tiff.header;
}

vips::VImage decode_tiff(std::shared_ptr<const RegularFile> file, SizePair box, const DecodeOptions& options) {
  const OpenedTiff tiff = open_tiff(std::move(file), options.page);
  const SizePair target = stored_target(tiff.header, box);
  // A pyramid's level stands for its page in the statistics too: its data
  // are the page's, reduced.
  const vips::VImage level = pyramid_level(tiff, options.page, target);
  // An extra format: more than 8 bits go through the picture's own range
  // when none is chosen.
  const std::optional<DisplayRange> range =
      more_than_8_bits(level) ? range_in_force(true, options.range) : std::nullopt;
  if (range || (options.info && options.info_always)) {
    check_tiff_budget(tiff, native_bytes(level) + result_bytes(target));
    return finish_native(level, target, range, options);
  }
  check_tiff_budget(tiff, result_bytes(target));
  // Signed 8-bit samples still need their shift.
  vips::VImage image = colour_bands(to_display_8bit(level));
  image = resize_exact(image, target);
  image = to_rgb8(image).copy_memory();
  return exif_rotate(image);
}

vips::VImage tiff_part_to_rgb8(vips::VImage part) { return to_rgb8(to_display_8bit(std::move(part))); }

OpenedPicture open_tiff_whole(std::shared_ptr<const RegularFile> file, const DecodeOptions& options) {
  auto tiff = std::make_shared<const OpenedTiff>(open_tiff(std::move(file), options.page));
  const vips::VImage& h = tiff->header;
  check_tiff_budget(*tiff, static_cast<long long>(h.width()) * h.height() * h.bands() *
                               static_cast<long long>(vips_format_sizeof(h.format())));
  OpenedPicture opened;
  opened.header_read = true;
  opened.decode = [tiff](int) { return exif_rotate(tiff->header.copy_memory()); };
  opened.eight_bit = tiff_part_to_rgb8;
  return opened;
}

// ---- the zoom's opens of the others ------------------------------------------

// The area of a picture stored w x h that its EXIF orientation turns into
// the upright area `a`.
JpegArea stored_area(JpegArea a, int orientation, int w, int h) {
  switch (orientation) {
    case 2:
      return {w - a.x - a.w, a.y, a.w, a.h};
    case 3:
      return {w - a.x - a.w, h - a.y - a.h, a.w, a.h};
    case 4:
      return {a.x, h - a.y - a.h, a.w, a.h};
    case 5:
      return {a.y, a.x, a.h, a.w};
    case 6:
      return {a.y, h - a.x - a.w, a.h, a.w};
    case 7:
      return {w - a.y - a.h, h - a.x - a.w, a.h, a.w};
    case 8:
      return {w - a.y - a.h, a.x, a.h, a.w};
    default:
      return a;
  }
}

OpenedPicture open_jpeg_for_zoom(std::shared_ptr<const RegularFile> file, const DecodeOptions&) {
  auto jpeg = std::make_shared<const OpenedJpeg>(open_jpeg(std::move(file)));
  OpenedPicture opened;
  const int o = orientation_of(jpeg->header);
  opened.upright = o >= 5 && o <= 8 ? SizePair{jpeg->declared.h, jpeg->declared.w} : jpeg->declared;
  opened.header_read = true;
  opened.decode = [jpeg](int shrink) {
    // libjpeg rounds a shrunk side up.
    const long long w = (jpeg->declared.w + shrink - 1) / shrink, h = (jpeg->declared.h + shrink - 1) / shrink;
    // Into memory before the turn, which needs random access; the turn
    // itself stays lazy, so the pixels are held once.
    const long long bands = std::max(jpeg->header.bands(), 3);
    return exif_rotate(with_orientation(
        decode_jpeg(*jpeg, shrink, bands * w * h, [](const vips::VImage& pixels) { return pixels.copy_memory(); }),
        jpeg->orientation));
  };
  opened.decode_area = [jpeg](int shrink, JpegArea upright) {
    const JpegArea area = stored_area(upright, jpeg->orientation, std::max(1, jpeg->declared.w / shrink),
                                      std::max(1, jpeg->declared.h / shrink));
    const long long bands = std::max(jpeg->header.bands(), 3);
    return exif_rotate(with_orientation(decode_jpeg(
                                            *jpeg, shrink, bands * area.w * area.h,
                                            [](const vips::VImage& pixels) { return pixels.copy_memory(); }, &area),
                                        jpeg->orientation));
  };
  return opened;
}

// The whole PNG at its own depth and bands, upright, in memory.
vips::VImage decode_png_native(std::shared_ptr<const RegularFile> file) {
  const ExifFreeSource in = exif_free_source(std::move(file), true);
  vips::VImage image =
      with_orientation(sequential_load(&vips::VImage::pngload_source, in.source, 1, "PNG"), in.orientation);
  check_pixel_bound(image.width(), image.height());
  const bool interlaced = header_flag(image, "interlaced");
  const long long pixels = static_cast<long long>(image.width()) * image.height() * image.bands() *
                           static_cast<long long>(vips_format_sizeof(image.format()));
  check_decode_budget(std::string(interlaced ? "interlaced " : "") + "PNG of " + std::to_string(image.width()) + " x " +
                          std::to_string(image.height()) + " pixels",
                      interlaced ? pixels : 0, pixels);
  const bool layout_known = in.png.found && in.png.width == image.width() && in.png.height == image.height();
  const long long rows = layout_known ? png_rows_within_reach(in.png) : image.height();
  // Rows the data cannot reach are the decoder's black filling: made black
  // here at no cost instead of inflated.
  if (!interlaced && rows < image.height())
    image = image.crop(0, 0, image.width(), static_cast<int>(rows))
                .embed(0, 0, image.width(), image.height(), vips::VImage::option()->set("extend", VIPS_EXTEND_BLACK));
  return exif_rotate(image.copy_memory());
}

OpenedPicture open_png_for_zoom(std::shared_ptr<const RegularFile> file, const DecodeOptions&) {
  OpenedPicture opened;
  opened.decode = [file = std::move(file)](int) { return decode_png_native(file); };
  return opened;
}

// A BMP holds 8-bit samples only: its rendition reader at full size is its
// own depth. A box of the largest side allowed never shrinks it.
template <vips::VImage (*rendition)(std::shared_ptr<const RegularFile>, SizePair, const DecodeOptions&)>
OpenedPicture open_whole(std::shared_ptr<const RegularFile> file, const DecodeOptions& options) {
  OpenedPicture opened;
  opened.decode = [file = std::move(file), options](int) { return rendition(file, {MAX_SIDE, MAX_SIDE}, options); };
  return opened;
}

constexpr FormatDecoder kDecoders[] = {
    {FormatId::jpeg, true, decode_rendition_jpeg, open_jpeg_for_zoom},
    {FormatId::png, false, decode_png, open_png_for_zoom},
    {FormatId::bmp, false, decode_bmp, open_whole<decode_bmp>},
    {FormatId::tiff, false, decode_tiff, open_tiff_whole},
};

}  // namespace

int jpeg_rendition_shrink(SizePair stored, int orientation, SizePair box) {
  // The box holds the upright picture; the decoder reduces the stored one.
  const bool swapped = orientation >= 5 && orientation <= 8;
  const SizePair fitted = fit_size(box, swapped ? SizePair{stored.h, stored.w} : stored);
  const SizePair target = swapped ? SizePair{fitted.h, fitted.w} : fitted;
  // The reader crops a reduced side down to whole pixels, and the Lanczos
  // pass then stretches what is left over the whole side: the source pixels
  // cropped may shift the picture by less than half a pixel of the result
  // (a 37-row strip reduced by 8 keeps 32 rows), as they did when twice the
  // target was decoded.
  auto gives = [](int side, int s, int drawn) { return side / s >= drawn && 2LL * (side % s) * drawn < side; };
  for (int s : {8, 4, 2})
    if (gives(stored.w, s, target.w) && gives(stored.h, s, target.h)) return s;
  return 1;
}

const FormatDecoder& decoder_for(const RegularFile& file) {
  std::array<char, 12> head{};
  const std::size_t got = file.read_at(0, head.data(), head.size());
  const std::string_view bytes(head.data(), got);
  if (const std::optional<FormatId> id = sniff_picture(bytes))
    for (const FormatDecoder& d : kDecoders)
      if (d.id == *id) return d;
  throw DecodeError(unknown_format_reason(bytes));
}

vips::VImage to_display_8bit(vips::VImage image) {
  const VipsBandFormat format = image.format();
  switch (format) {
    case VIPS_FORMAT_UCHAR:
      break;
    case VIPS_FORMAT_USHORT:
      image = (image >> 8).cast(VIPS_FORMAT_UCHAR);
      break;
    case VIPS_FORMAT_UINT:
      image = (image >> 24).cast(VIPS_FORMAT_UCHAR);
      break;
    case VIPS_FORMAT_CHAR:
    case VIPS_FORMAT_SHORT:
    case VIPS_FORMAT_INT: {
      const double bits = 8.0 * static_cast<double>(vips_format_sizeof(format));
      const double low = -std::pow(2.0, bits - 1), span = std::pow(2.0, bits) - 1;
      image = image.linear(255.0 / span, -low * 255.0 / span).cast(VIPS_FORMAT_UCHAR);
      break;
    }
    default:  // floats and complex: 0 to 1
      image = image.linear(255.0, 0.0).cast(VIPS_FORMAT_UCHAR);
      break;
  }
  const VipsInterpretation kind = image.bands() >= 3 ? VIPS_INTERPRETATION_sRGB : VIPS_INTERPRETATION_B_W;
  if (image.interpretation() != kind) image = image.copy(vips::VImage::option()->set("interpretation", kind));
  return image;
}

}  // namespace orvante
