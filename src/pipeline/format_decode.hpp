#pragma once

// The decoders of the picture formats, one entry per format under the id of
// its entry in scan/picture_format: each opens the picture through its
// guards (pixel bound, memory budget, hostile structure) and decodes it at a
// scale. The renditions and the zoom both come here.
#include <functional>
#include <memory>
#include <vips/vips8>

#include "base/regular_file.hpp"
#include "base/size_pair.hpp"
#include "pipeline/image_decode.hpp"
#include "pipeline/jpeg_reader.hpp"
#include "scan/picture_format.hpp"
#include "scan/tiff_layout.hpp"

namespace orvante {

// A picture opened for the zoom: its upright size when its header gives it
// cheaply, and its decode.
struct OpenedPicture {
  SizePair upright;          // {0, 0} when not known without decoding
  bool header_read = false;  // the header has been read apart from the pixels
  // Upright in memory at the source's own depth and bands (the zoom draws
  // 8-bit RGB of the part it draws, the pixel values are read as they are),
  // reduced by 1/shrink while decoding where the format can
  // (shrinks_on_load), whole otherwise.
  std::function<vips::VImage(int shrink)> decode;
  // Only an area of that decode, counted in the upright picture reduced by
  // 1/shrink (sides cut down to whole pixels); null where the format cannot
  // decode less than the whole.
  std::function<vips::VImage(int shrink, JpegArea upright)> decode_area;
  // Makes 8-bit RGB of a part of the decode for drawing; to_rgb8 when null.
  vips::VImage (*eight_bit)(vips::VImage part) = nullptr;
};

struct FormatDecoder {
  FormatId id;
  // Whether the decoder reduces by 2, 4 or 8 while decoding.
  bool shrinks_on_load;
  // The finished rendition (see decode_rendition).
  vips::VImage (*rendition)(std::shared_ptr<const RegularFile> file, SizePair box, const DecodeOptions& options);
  // The picture opened for the zoom.
  OpenedPicture (*open)(std::shared_ptr<const RegularFile> file, const DecodeOptions& options);
};

// The decoder of the format the opened file's first bytes tell; throws
// DecodeError with the reason when no taken format does.
const FormatDecoder& decoder_for(const RegularFile& file);

// The largest factor libjpeg reduces by while decoding (8, 4 or 2) that
// still leaves at least the rendition's size (the upright picture of
// `orientation` fitted into box) in both directions, counted in the stored
// orientation the decoder reduces; 1 when none does. The Lanczos pass
// then reduces by less than 2, as a draft decode does: a reduced DCT already
// is a good low-pass, and decoding twice the target cost 1.7 times as much.
int jpeg_rendition_shrink(SizePair stored, int orientation, SizePair box);

// High bit depths to 8 bits over the whole range of the sample type (floats
// over 0 to 1), bands kept: for the zoom's parts of a source whose rendition
// went through no display range (one that did is enlarged from its
// rendition), and for signed 8-bit samples.
vips::VImage to_display_8bit(vips::VImage image);

// Where a TIFF's structure is refused before any decode.
inline constexpr long long MAX_TIFF_PAGES = kMaxTiffPages;

}  // namespace orvante
