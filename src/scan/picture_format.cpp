/*
 * Recognises a picture by the first bytes of its file, reads its size and orientation from those
 * bytes, and decides which name suffixes count as pictures. One table ties each format to its
 * suffixes, its sniff test and its header reader. A format marked extra counts only while the set
 * last published by take_extra_suffixes holds one of its suffixes; the suffix checks, the sniffing
 * and the reason text read that set through one atomic pointer, without a lock. The header readers
 * see only the head they are given, so they check its length before reading and give nullopt when
 * the size is not inside it.
 */
#include "scan/picture_format.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <utility>

#include "scan/exif_orientation.hpp"
#include "scan/tiff_layout.hpp"
#include "settings/log.hpp"

namespace orvante {

namespace {

// Unsigned, so that a byte of 0x80 or more is not sign-extended when the readers below shift it.
const unsigned char* bytes(std::string_view b) { return reinterpret_cast<const unsigned char*>(b.data()); }
uint32_t be16(const unsigned char* p) { return uint32_t(p[0]) << 8 | p[1]; }
uint32_t be32(const unsigned char* p) { return be16(p) << 16 | be16(p + 2); }
uint32_t le16(const unsigned char* p) { return uint32_t(p[1]) << 8 | p[0]; }
uint32_t le32(const unsigned char* p) { return le16(p + 2) << 16 | le16(p); }

constexpr std::string_view kPngSignature("\x89PNG\r\n\x1a\n", 8);

bool jpeg_sniff(std::string_view h) { return h.size() >= 3 && h.substr(0, 3) == "\xff\xd8\xff"; }
bool png_sniff(std::string_view h) { return h.substr(0, kPngSignature.size()) == kPngSignature; }
bool bmp_sniff(std::string_view h) { return h.size() >= 2 && h[0] == 'B' && h[1] == 'M'; }

// The orientation comes from the first EXIF block before the first scan,
// as for the renditions, also one after the frame header.
std::optional<HeaderFacts> jpeg_header(std::string_view head) {
  const unsigned char* b = bytes(head);
  std::optional<SizePair> frame;
  // Set by the first EXIF block whatever that block yields, even 0, so that a later block is not
  // consulted.
  std::optional<int> orientation;
  size_t i = 2;
  while (i + 4 <= head.size()) {
    if (b[i] != 0xFF) break;
    unsigned char marker = b[i + 1];
    if (marker == 0xFF) {  // fill byte
      ++i;
      continue;
    }
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {  // no length
      i += 2;
      continue;
    }
    // Compressed data follows a scan's start, so lengths can no longer be followed from here.
    if (marker == 0xDA || marker == 0xD9) break;
    const size_t length = be16(&b[i + 2]);
    if (length < 2) break;
    // C4, C8 and CC lie in the frame headers' range but are not frame headers, so their bytes must
    // not be read as a size.
    const bool frame_marker = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame_marker && !frame) {
      if (i + 9 > head.size()) break;
      // The height is stored before the width, after the length and one byte of sample precision.
      const int h = int(be16(&b[i + 5])), w = int(be16(&b[i + 7]));
      if (w <= 0 || h <= 0) return std::nullopt;
      frame = SizePair{w, h};
    }
    // An EXIF block: "Exif" and two bytes, then its TIFF structure.
    if (marker == 0xE1 && !orientation && length > 8 && i + 8 <= head.size() && head.substr(i + 4, 4) == "Exif") {
      // The TIFF structure starts 10 bytes in: marker 2, length 2, "Exif" and its two bytes 6.
      // Both ends are clamped to the head, and length > 8 puts the block's end past its start, so
      // the subtraction cannot wrap.
      const size_t start = std::min(i + 10, head.size());
      orientation = exif_orientation(head.substr(start, std::min(i + 2 + length, head.size()) - start));
    }
    // The length counts its own two bytes but not the marker's: a segment at 2 with length 16 is
    // followed by one at 20.
    i += 2 + length;
  }
  if (!frame) return std::nullopt;
  return HeaderFacts{*frame, orientation.value_or(0)};
}

// The orientation of the first eXIf chunk before the pixel data, as for the
// renditions: the decoder has read its header by the time a later one comes.
std::optional<HeaderFacts> png_header(std::string_view head) {
  const unsigned char* b = bytes(head);
  if (head.size() < 24 || head.substr(12, 4) != "IHDR") return std::nullopt;
  uint32_t w = be32(&b[16]), h = be32(&b[20]);
  // The upper bound also keeps both casts to int below from overflowing.
  if (w == 0 || h == 0 || w > 0x7fffffff || h > 0x7fffffff) return std::nullopt;
  int orientation = 0;
  size_t i = 8;
  while (i + 8 <= head.size()) {
    const uint32_t length = be32(&b[i]);
    const std::string_view type = head.substr(i + 4, 4);
    if (length > 0x7fffffff || type == "IDAT" || type == "IEND") break;
    if (type == "eXIf") {
      // The loop's condition keeps i + 8 within the head, so the subtraction cannot wrap; a chunk
      // cut off by the head's end is passed on shortened.
      orientation = exif_orientation(head.substr(i + 8, std::min<size_t>(length, head.size() - (i + 8))));
      break;
    }
    // Beside its data a chunk has 12 bytes: length, type and checksum. IHDR at 8 with 13 bytes of
    // data leads to the next chunk at 33.
    i += 12 + size_t(length);
  }
  return HeaderFacts{SizePair{int(w), int(h)}, orientation};
}

std::optional<HeaderFacts> bmp_header(std::string_view head) {
  const unsigned char* b = bytes(head);
  if (head.size() < 26) return std::nullopt;
  const uint32_t info = le32(&b[14]);
  // Wider than the stored 32 bits, so that a height of -2147483648 can be negated; it is then
  // refused as too large for an int.
  long long w = 0, h = 0;
  if (info == 12) {  // the old core header: 16-bit sides
    w = int16_t(le16(&b[18]));
    h = int16_t(le16(&b[20]));
  } else {
    w = int32_t(le32(&b[18]));
    h = int32_t(le32(&b[22]));
  }
  h = std::llabs(h);  // a negative height is a top-down picture
  if (w <= 0 || h <= 0 || h > 0x7fffffff) return std::nullopt;
  return HeaderFacts{SizePair{int(w), int(h)}, 0};
}

// The first directory, where the head holds it (a writer may put it last).
std::optional<HeaderFacts> tiff_header(std::string_view head) {
  // Serves the layout reader from the head alone: an offset past its end gives 0 bytes, and a read
  // across the end gives a short count.
  const ReadAt read = [&](std::uint64_t offset, void* into, std::size_t n) -> std::size_t {
    if (offset >= head.size()) return 0;
    const std::size_t got = std::min<std::size_t>(n, head.size() - offset);
    std::memcpy(into, head.data() + offset, got);
    return got;
  };
  const std::optional<TiffLayout> layout = read_tiff_layout(read, 0);
  if (!layout) return std::nullopt;
  const TiffPage& p = layout->page;
  if (p.width == 0 || p.height == 0 || p.width > 0x7fffffff || p.height > 0x7fffffff) return std::nullopt;
  return HeaderFacts{SizePair{int(p.width), int(p.height)}, p.orientation};
}

constexpr PictureFormat kFormats[] = {
    {FormatId::jpeg, false, "JPEG", {".jpg", ".JPG", ".jpeg", ".JPEG"}, jpeg_sniff, jpeg_header},
    {FormatId::png, false, "PNG", {".png", ".PNG"}, png_sniff, png_header},
    {FormatId::bmp, false, "BMP", {".bmp", ".BMP"}, bmp_sniff, bmp_header},
    {FormatId::tiff, true, "TIFF", {".tif", ".tiff", ".TIF", ".TIFF"}, is_tiff_start, tiff_header},
};

// The suffixes taken beyond the always-taken ones. Published whole and never
// freed, so that a scan reading the old set while a new one is taken never
// reads freed memory; it is set once at start.
struct ExtraSet {
  std::vector<std::string> suffixes;
  // By position in kFormats: true once one of that format's suffixes was asked for.
  bool taken[std::size(kFormats)] = {};
};
std::atomic<const ExtraSet*> extra_set{nullptr};

template <typename Char>
bool suffix_is(const Char* text, std::size_t len, std::size_t name_start, std::string_view suffix) {
  // An empty suffix would match any name that is not empty, and a text shorter than the suffix
  // would make the subtraction below wrap.
  if (suffix.empty() || len < suffix.size()) return false;
  const std::size_t dot = len - suffix.size();
  // The dot must not be the name's first character (".jpg" has no suffix).
  if (dot <= name_start) return false;
  // Exact, so ".Jpg" does not match ".jpg". The cast through unsigned char keeps a byte above 0x7F
  // from turning into a negative wide character.
  for (std::size_t i = 0; i < suffix.size(); ++i)
    if (text[dot + i] != static_cast<Char>(static_cast<unsigned char>(suffix[i]))) return false;
  return true;
}

// Extra suffixes count one by one: asking for ".tif" does not let ".tiff" through, though
// format_taken then holds for the whole format.
template <typename Char>
bool any_suffix(const Char* text, std::size_t len, std::size_t name_start) {
  for (const PictureFormat& f : kFormats) {
    if (f.extra) continue;
    for (std::string_view s : f.suffixes)
      if (suffix_is(text, len, name_start, s)) return true;
  }
  if (const ExtraSet* extra = extra_set.load(std::memory_order_acquire))
    for (const std::string& s : extra->suffixes)
      if (suffix_is(text, len, name_start, s)) return true;
  return false;
}

}  // namespace

// Orientations 5 to 8 include a quarter turn, so 4000 x 3000 stored with orientation 6 is shown as
// 3000 x 4000.
SizePair shown_size(const HeaderFacts& facts) {
  SizePair s = facts.stored;
  if (facts.orientation >= 5 && facts.orientation <= 8) std::swap(s.w, s.h);
  return s;
}

std::span<const PictureFormat> picture_formats() { return kFormats; }

const PictureFormat& picture_format(FormatId id) {
  for (const PictureFormat& f : kFormats)
    if (f.id == id) return f;
  std::abort();  // every id has its entry
}

bool format_taken(FormatId id) {
  for (std::size_t i = 0; i < std::size(kFormats); ++i) {
    if (kFormats[i].id != id) continue;
    if (!kFormats[i].extra) return true;
    const ExtraSet* extra = extra_set.load(std::memory_order_acquire);
    return extra && extra->taken[i];
  }
  return false;
}

// Goes by content alone, whatever the file's name says; a format that matches but is not taken is
// passed over.
std::optional<FormatId> sniff_picture(std::string_view head) {
  for (const PictureFormat& f : kFormats)
    if (f.sniff(head.substr(0, std::min(head.size(), kSniffBytes))) && format_taken(f.id)) return f.id;
  return std::nullopt;
}

bool has_picture_suffix(const char* text, std::size_t len, std::size_t name_start) {
  return any_suffix(text, len, name_start);
}
bool has_picture_suffix(const wchar_t* text, std::size_t len, std::size_t name_start) {
  return any_suffix(text, len, name_start);
}

// Replaces the earlier set rather than adding to it, so an empty list turns the extra formats off.
// With ".tif", ".tif" and ".jpg", the set holds ".tif" once and ".jpg" is returned as ignored,
// since its format is not an extra one.
std::vector<std::string> take_extra_suffixes(const std::vector<std::string>& suffixes) {
  static std::mutex lock;
  // A deque, because its push_back leaves earlier elements where they are, and readers may still
  // hold pointers to them.
  static std::deque<ExtraSet> kept;
  ExtraSet set;
  std::vector<std::string> ignored;
  for (const std::string& s : suffixes) {
    bool known = false;
    for (std::size_t i = 0; i < std::size(kFormats); ++i) {
      if (!kFormats[i].extra) continue;
      for (std::string_view own : kFormats[i].suffixes)
        if (!own.empty() && own == s) {
          known = true;
          set.taken[i] = true;
        }
    }
    if (!known) {
      ignored.push_back(s);
    } else if (std::find(set.suffixes.begin(), set.suffixes.end(), s) == set.suffixes.end()) {
      set.suffixes.push_back(s);
    }
  }
  std::lock_guard<std::mutex> hold(lock);
  kept.push_back(std::move(set));
  // Stored only after the set is complete and in its final place; the release pairs with the
  // readers' acquire, so they see its contents whole.
  extra_set.store(&kept.back(), std::memory_order_release);
  if (!ignored.empty()) {
    std::string line = "EXTRA_EXTENSIONS: ignored";
    for (const std::string& s : ignored) line += " \"" + s + "\"";
    log(line + " (no suffix of a format beyond the eight spellings)");
  }
  return ignored;
}

std::string unknown_format_reason(std::string_view head) {
  std::vector<std::string> names;
  for (const PictureFormat& f : kFormats)
    if (format_taken(f.id)) names.emplace_back(f.name);
  std::sort(names.begin(), names.end());
  std::string list;
  // Gives "BMP, JPEG or PNG", or "BMP, JPEG, PNG or TIFF" once TIFF is taken.
  for (std::size_t i = 0; i < names.size(); ++i)
    list += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
  std::string not_ours = "not a " + list + " file";
  const std::size_t got = head.size();
  if (got == 0) return "empty file (0 bytes)";
  if (got < kPngSignature.size() && kPngSignature.substr(0, got) == head)
    return "file ends after " + std::to_string(got) + " bytes, inside the PNG signature";
  if (got < 3 && std::string_view("\xff\xd8\xff", got) == head)
    return "file ends after " + std::to_string(got) + " bytes, inside the JPEG start marker";
  // Holds only for a head that sniff_picture has refused: an intact JPEG start would match here
  // too. A head of just these two bytes was answered above.
  if (got >= 2 && head.substr(0, 2) == "\xff\xd8") return "damaged JPEG: no marker follows its start";
  if (got >= 12 && head.substr(0, 4) == "RIFF" && head.substr(8, 4) == "WEBP") return "a WebP file: " + not_ours;
  if (head.substr(0, 6) == "GIF87a" || head.substr(0, 6) == "GIF89a") return "a GIF file: " + not_ours;
  // A format the table knows but that is not taken now.
  for (const PictureFormat& f : kFormats)
    if (f.sniff(head.substr(0, std::min(head.size(), kSniffBytes))))
      return std::string("a ") + f.name + " file: " + not_ours;
  return not_ours;
}

}  // namespace orvante
