#include "pipeline/jpeg_reader.hpp"

// jpeglib.h needs size_t and FILE declared first.
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

#include "pipeline/image_decode.hpp"
#include "pipeline/memory_image.hpp"
#include "pipeline/sequential_reader.hpp"

namespace orvante {

namespace {

constexpr size_t BLOCK_BYTES = size_t{256} * 1024;

struct ErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void error_exit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  std::longjmp(err->jump, 1);
}

// Warnings (data that ends early, damaged entropy data) are what the
// truncated-image tolerance lets pass.
void ignore_message(j_common_ptr, int) {}

struct Source {
  jpeg_source_mgr pub;
  SequentialReader* file;
  std::vector<JOCTET> block;
  std::string read_error;
};

void init_source(j_decompress_ptr) {}

boolean fill_input_buffer(j_decompress_ptr cinfo) {
  auto* src = reinterpret_cast<Source*>(cinfo->src);
  size_t got = 0;
  try {
    got = src->file->read(src->block.data(), src->block.size());
  } catch (const std::exception& e) {
    // No C++ exception may cross libjpeg's frames.
    src->read_error = e.what();
    ERREXIT(cinfo, JERR_FILE_READ);
  }
  if (got == 0) {
    // The data ended early: an end marker lets libjpeg finish the picture.
    WARNMS(cinfo, JWRN_JPEG_EOF);
    src->block[0] = 0xFF;
    src->block[1] = JPEG_EOI;
    got = 2;
  }
  src->pub.next_input_byte = src->block.data();
  src->pub.bytes_in_buffer = got;
  return TRUE;
}

void skip_input_data(j_decompress_ptr cinfo, long count) {
  auto* src = reinterpret_cast<Source*>(cinfo->src);
  if (count <= 0) return;
  while (count > static_cast<long>(src->pub.bytes_in_buffer)) {
    count -= static_cast<long>(src->pub.bytes_in_buffer);
    fill_input_buffer(cinfo);
  }
  src->pub.next_input_byte += count;
  src->pub.bytes_in_buffer -= static_cast<size_t>(count);
}

void term_source(j_decompress_ptr) {}

// What one decode gives; plain data only, as it lives across setjmp.
struct Decoded {
  unsigned char* pixels = nullptr;  // w x h, rows without padding
  unsigned char* rows = nullptr;    // libjpeg's wider rows, while they are cut down
  int w = 0, h = 0;
  bool other_colour_model = false;
  bool changed = false;
};

// libjpeg reports fatal errors by longjmp: nothing with a destructor may be
// made between setjmp and the end of this function. `keep` is the part of
// the picture at 1/shrink that is wanted, inside it.
bool decode(jpeg_decompress_struct& cinfo, ErrorManager& err, Source& source, int shrink, SizePair declared,
            const JpegArea& keep, bool crop, Decoded& out) {
  if (setjmp(err.jump)) {
    std::free(out.pixels);
    std::free(out.rows);
    out.pixels = nullptr;
    out.rows = nullptr;
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  cinfo.src = &source.pub;
  jpeg_read_header(&cinfo, TRUE);
  if (static_cast<int>(cinfo.image_width) != declared.w || static_cast<int>(cinfo.image_height) != declared.h) {
    out.changed = true;
  } else if (cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK ||
             (cinfo.num_components != 1 && cinfo.num_components != 3)) {
    out.other_colour_model = true;
  } else {
    cinfo.out_color_space = JCS_RGB;
    cinfo.scale_num = 1;
    cinfo.scale_denom = static_cast<unsigned>(shrink);
    jpeg_start_decompress(&cinfo);
    int x = keep.x;  // where the kept columns start in the rows libjpeg makes
    if (crop) {
      // Only the columns of the area are made (widened to whole blocks) and
      // the rows above it are skipped without colour conversion; the rows
      // below it are never read.
      JDIMENSION first = static_cast<JDIMENSION>(keep.x), width = static_cast<JDIMENSION>(keep.w);
      jpeg_crop_scanline(&cinfo, &first, &width);
      x -= static_cast<int>(first);
      if (keep.y > 0) jpeg_skip_scanlines(&cinfo, static_cast<JDIMENSION>(keep.y));
    }
    const unsigned top = static_cast<unsigned>(keep.y), end = top + static_cast<unsigned>(keep.h);
    // libjpeg never makes less than asked for; a library that did would
    // have the copy below read past its rows.
    if (x < 0 || x + keep.w > static_cast<int>(cinfo.output_width) || end > cinfo.output_height)
      ERREXIT(&cinfo, JERR_BAD_CROP_SPEC);
    out.w = keep.w;
    out.h = keep.h;
    const size_t row = static_cast<size_t>(out.w) * 3;
    out.pixels = static_cast<unsigned char*>(std::malloc(row * static_cast<size_t>(out.h)));
    if (!out.pixels) ERREXIT1(&cinfo, JERR_OUT_OF_MEMORY, 0);
    // Rows wider than those kept (a crop widened to whole blocks, a side
    // rounded up) are cut down as they come, while they are in the cache:
    // the picture is in its final layout without a second pass over it.
    constexpr unsigned BATCH = 16;
    const size_t made_row = static_cast<size_t>(cinfo.output_width) * cinfo.output_components;
    const bool cut = made_row != row;
    if (cut) {
      out.rows = static_cast<unsigned char*>(std::malloc(made_row * BATCH));
      if (!out.rows) ERREXIT1(&cinfo, JERR_OUT_OF_MEMORY, 0);
    }
    while (cinfo.output_scanline < end) {
      JSAMPROW rows[BATCH];
      const unsigned first = cinfo.output_scanline;
      const unsigned n = std::min(BATCH, end - first);
      for (unsigned i = 0; i < n; ++i) rows[i] = cut ? out.rows + made_row * i : out.pixels + row * (first - top + i);
      const unsigned got = jpeg_read_scanlines(&cinfo, rows, n);
      if (cut)
        for (unsigned i = 0; i < got; ++i)
          std::memcpy(out.pixels + row * (first - top + i), rows[i] + static_cast<size_t>(x) * 3, row);
    }
    std::free(out.rows);
    out.rows = nullptr;
  }
  // The rest of the file (after the last scan) is of no interest.
  jpeg_destroy_decompress(&cinfo);
  return true;
}

}  // namespace

namespace {

std::optional<vips::VImage> read_jpeg_from(SequentialReader& file, int shrink, SizePair declared,
                                           const JpegArea* area) {
  jpeg_decompress_struct cinfo{};
  ErrorManager err{};
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = error_exit;
  err.pub.emit_message = ignore_message;
  Source source{};
  source.file = &file;
  source.block.resize(BLOCK_BYTES);
  source.pub.init_source = init_source;
  source.pub.fill_input_buffer = fill_input_buffer;
  source.pub.skip_input_data = skip_input_data;
  source.pub.resync_to_restart = jpeg_resync_to_restart;
  source.pub.term_source = term_source;

  // libjpeg rounds a reduced size up, libvips' loader down, leaving out the
  // partly covered last column and row; the same picture as libvips gives.
  const int w = std::max(1, declared.w / shrink), h = std::max(1, declared.h / shrink);
  if (area &&
      (area->x < 0 || area->y < 0 || area->w < 1 || area->h < 1 || area->x + area->w > w || area->y + area->h > h))
    throw DecodeError("area outside the picture");
  const JpegArea keep = area ? *area : JpegArea{0, 0, w, h};
  Decoded out;
  if (!decode(cinfo, err, source, shrink, declared, keep, area != nullptr, out)) {
    if (!source.read_error.empty()) throw DecodeError(source.read_error);
    throw vips::VError(err.message);
  }
  if (out.changed) throw DecodeError("file changed while it was read");
  if (out.other_colour_model) return std::nullopt;
  return rgb_image_owning(out.pixels, out.w, out.h);
}

}  // namespace

std::optional<vips::VImage> read_jpeg(const RegularFile& file, int shrink, SizePair declared) {
  SequentialReader in(file);
  return read_jpeg_from(in, shrink, declared, nullptr);
}

std::optional<vips::VImage> read_jpeg_area(const RegularFile& file, int shrink, SizePair declared, JpegArea area) {
  SequentialReader in(file);
  return read_jpeg_from(in, shrink, declared, &area);
}

std::optional<vips::VImage> read_jpeg(const std::filesystem::path& src, int shrink, SizePair declared) {
  SequentialReader in(src);
  return read_jpeg_from(in, shrink, declared, nullptr);
}

}  // namespace orvante
