#pragma once

// What a picture format is to the program, without decoding it: the suffixes
// the scan takes, the first bytes that tell it, and the facts its header
// gives (pixel size, orientation). A format is one entry of this table; the
// decoders (pipeline/format_decode) keep one entry per format under the same
// id.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/size_pair.hpp"

namespace orvante {

enum class FormatId { jpeg, png, bmp, tiff };

// What a header says before any pixel is decoded.
struct HeaderFacts {
  SizePair stored;      // as stored, before any turn
  int orientation = 0;  // 1 to 8 as EXIF counts, 0 when not said
};

// The sides as shown: orientations 5 to 8 turn the picture by a quarter.
SizePair shown_size(const HeaderFacts& facts);

struct PictureFormat {
  FormatId id;
  // Taken only when EXTRA_EXTENSIONS names one of its suffixes; the others
  // are always taken.
  bool extra;
  const char* name;  // as the messages name it: "JPEG"
  // Compared case-sensitively, each with its dot; unused places are empty.
  std::string_view suffixes[4];
  // Whether the file's first bytes (at most kSniffBytes) are this format's.
  bool (*sniff)(std::string_view head);
  // The header's facts from the file's first bytes (at most kHeaderBytes);
  // nothing when they are cut short or damaged.
  std::optional<HeaderFacts> (*header)(std::string_view head);
};

inline constexpr std::size_t kSniffBytes = 8;
// A JPEG frame header follows its EXIF and colour profile blocks.
inline constexpr std::size_t kHeaderBytes = 256 << 10;

std::span<const PictureFormat> picture_formats();
const PictureFormat& picture_format(FormatId id);

// Whether the format is taken now: the always-taken ones, and an extra one
// whose suffix EXTRA_EXTENSIONS names.
bool format_taken(FormatId id);

// The taken format the first bytes tell, whatever the name says; nothing for
// any other content (an extra format not taken included).
std::optional<FormatId> sniff_picture(std::string_view head);

// Whether the last suffix of a name, whose file name starts at name_start
// (the dot may not be its first character), is one the scan takes.
bool has_picture_suffix(const char* text, std::size_t len, std::size_t name_start);
bool has_picture_suffix(const wchar_t* text, std::size_t len, std::size_t name_start);

// Makes the extra suffixes given (EXTRA_EXTENSIONS) taken, for the whole
// process, in place of any given before. Returns the entries that are no
// suffix of an extra format (the always-taken ones included), which are
// ignored, with one log line naming them. Set at start; scans running meanwhile see the old or the new set.
std::vector<std::string> take_extra_suffixes(const std::vector<std::string>& suffixes);

// What the sniff tells of a file no format takes, from its first bytes:
// "not a BMP, JPEG or PNG file" alone would hide a picture cut short or not
// yet written.
std::string unknown_format_reason(std::string_view head);

}  // namespace orvante
