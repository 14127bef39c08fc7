#include "pipeline/exif_free_source.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>

#include "scan/exif_orientation.hpp"

namespace orvante {

namespace {

// Reads a file's head in blocks, so that walking many small segments does
// not cost a system call each.
class HeadReader {
 public:
  explicit HeadReader(const RegularFile& file) : file_(file) {}

  // The n bytes at offset, or false when the file ends before them.
  bool get(std::int64_t offset, std::size_t n, unsigned char* out) {
    if (offset < 0 || offset + static_cast<std::int64_t>(n) > file_.size()) return false;
    if (offset < start_ || offset + static_cast<std::int64_t>(n) > start_ + static_cast<std::int64_t>(buf_.size())) {
      // Small: the PNG walk hops from chunk header to chunk header.
      buf_.resize(std::max<std::size_t>(n, 512));
      buf_.resize(file_.read_at(offset, buf_.data(), buf_.size()));
      start_ = offset;
      if (buf_.size() < n) return false;
    }
    std::memcpy(out, buf_.data() + (offset - start_), n);
    return true;
  }

  std::string bytes(std::int64_t offset, std::size_t n) {
    std::string s(n, '\0');
    const std::size_t got = file_.read_at(offset, s.data(), n);
    s.resize(got);
    return s;
  }

 private:
  const RegularFile& file_;
  std::vector<unsigned char> buf_;
  std::int64_t start_ = 0;
};

unsigned be16(const unsigned char* p) { return (unsigned{p[0]} << 8) | p[1]; }
std::uint32_t be32(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

struct Cut {
  std::int64_t start, end;  // in the file
};

// Frame markers: SOF0 to SOF15 but DHT (C4), JPG (C8) and DAC (CC).
bool is_frame_marker(unsigned m) { return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC; }

void walk_jpeg(HeadReader& in, std::int64_t size, std::vector<Cut>& cuts, ExifFreeSource& out) {
  bool exif_read = false;
  std::int64_t pos = 2;  // after SOI
  unsigned char b[4];
  while (in.get(pos, 2, b) && b[0] == 0xFF) {
    const unsigned m = b[1];
    if (m == 0xFF) {  // a fill byte before the marker
      ++pos;
      continue;
    }
    if (m == 0xD8 || m == 0x01 || (m >= 0xD0 && m <= 0xD7)) {
      pos += 2;
      continue;
    }
    if (m == 0xD9 || m == 0xDA || !in.get(pos + 2, 2, b)) break;
    const unsigned len = be16(b);
    if (len < 2) break;
    const std::int64_t end = pos + 2 + len;
    unsigned char id[4];
    // The test libvips makes for an EXIF block.
    if (m == 0xE1 && len >= 6 && in.get(pos + 4, 4, id) && std::memcmp(id, "Exif", 4) == 0) {
      cuts.push_back({pos, std::min(end, size)});
      if (!exif_read && len > 8) {
        out.orientation = exif_orientation(in.bytes(pos + 10, len - 8));
        exif_read = true;
      }
    } else if (is_frame_marker(m) && !out.frame.found && len >= 8) {
      unsigned char h[6];
      if (in.get(pos + 4, 6, h)) {
        JpegFrame f;
        f.height = static_cast<int>(be16(h + 1));
        f.width = static_cast<int>(be16(h + 3));
        const int n = h[5];
        unsigned char c[3];
        for (int i = 0; i < n && 8 + 3 * (i + 1) <= static_cast<int>(len); ++i) {
          if (!in.get(pos + 10 + 3 * std::int64_t{i}, 3, c)) break;
          f.components.push_back({std::max(1, c[1] >> 4), std::max(1, c[1] & 0x0F)});
        }
        f.found = static_cast<int>(f.components.size()) == n && n > 0;
        out.frame = std::move(f);
      }
    }
    pos = end;
  }
}

void walk_png(HeadReader& in, std::int64_t size, std::vector<Cut>& cuts, ExifFreeSource& out) {
  bool exif_read = false;
  std::int64_t pos = 8;  // after the signature
  unsigned char b[8];
  while (in.get(pos, 8, b)) {
    const std::uint32_t len = be32(b);
    if (len > 0x7FFFFFFFu) break;
    const std::string_view type(reinterpret_cast<const char*>(b + 4), 4);
    if (type == "IEND") break;
    const std::int64_t end = pos + 12 + len;
    unsigned char h[13];
    if (type == "IHDR" && pos == 8 && len >= 13 && in.get(pos + 8, 13, h)) {
      out.png.found = true;
      out.png.width = static_cast<int>(std::min<std::uint32_t>(be32(h), 0x7FFFFFFF));
      out.png.height = static_cast<int>(std::min<std::uint32_t>(be32(h + 4), 0x7FFFFFFF));
      out.png.bit_depth = h[8];
      out.png.colour_type = h[9];
      out.png.interlaced = h[12] != 0;
    } else if (type == "IDAT") {
      out.png.idat_bytes += std::min<std::int64_t>(len, std::max<std::int64_t>(size - (pos + 8), 0));
    } else if (type == "eXIf") {
      cuts.push_back({pos, end});
      // One after the pixel data is cut too, but its orientation does not
      // count: the decoder has read its header by then.
      if (!exif_read && out.png.idat_bytes == 0) {
        // The first directory of any sane block lies in its first megabyte.
        out.orientation = exif_orientation(in.bytes(pos + 8, std::min<std::uint32_t>(len, 1u << 20)));
        exif_read = true;
      }
    }
    pos = end;
  }
}

// What the custom source reads: the file with the cuts left out. Positions
// are in that shorter stream.
struct CutStream {
  std::shared_ptr<const RegularFile> file;
  std::vector<Cut> cuts;  // ascending, not overlapping, within the file
  std::int64_t length = 0;
  std::int64_t pos = 0;
};

// libvips reads a source from the calling thread (the header) and then from
// its worker, handing it over under its own locks, which ThreadSanitizer
// cannot see. A lock of ours, over each stream's bookkeeping but never over
// a read, makes the hand-over visible; being one for all streams, its own
// memory exists before any of them (a function's static: winpthreads' mutex
// has no constant initializer, so a constinit one does not build there).
std::mutex& streams_lock() {
  static std::mutex lock;
  return lock;
}

gint64 read_cut_stream(VipsSourceCustom*, void* buffer, gint64 length, gpointer user) {
  auto* s = static_cast<CutStream*>(user);
  const RegularFile* file = nullptr;
  std::int64_t physical = 0, n = 0;
  {
    std::lock_guard<std::mutex> hold(streams_lock());
    if (length <= 0 || s->pos >= s->length) return 0;
    file = s->file.get();
    physical = s->pos;
    std::int64_t until = file->size();
    for (const Cut& c : s->cuts) {
      if (physical >= c.start) {
        physical += c.end - c.start;
      } else {
        until = c.start;
        break;
      }
    }
    n = std::min<std::int64_t>(length, until - physical);
  }
  try {
    const std::size_t got = file->read_at(physical, buffer, static_cast<std::size_t>(n));
    std::lock_guard<std::mutex> hold(streams_lock());
    s->pos += static_cast<std::int64_t>(got);
    return static_cast<gint64>(got);
  } catch (const std::exception&) {
    return -1;  // libvips words the failure as a read error
  }
}

gint64 seek_cut_stream(VipsSourceCustom*, gint64 offset, int whence, gpointer user) {
  auto* s = static_cast<CutStream*>(user);
  std::lock_guard<std::mutex> hold(streams_lock());
  std::int64_t to = offset;
  if (whence == SEEK_CUR) to += s->pos;
  if (whence == SEEK_END) to += s->length;
  if (to < 0) return -1;
  s->pos = to;
  return to;
}

void free_cut_stream(gpointer user, GClosure*) {
  // After the worker's last read, which the lock orders before this.
  std::lock_guard<std::mutex> hold(streams_lock());
  delete static_cast<CutStream*>(user);
}

vips::VSource cut_source(std::shared_ptr<const RegularFile> file, std::vector<Cut> cuts) {
  auto stream = std::make_unique<CutStream>();
  {
    std::lock_guard<std::mutex> hold(streams_lock());
    stream->length = file->size();
    for (Cut& c : cuts) {
      c.end = std::min(c.end, file->size());
      stream->length -= c.end - c.start;
    }
    stream->cuts = std::move(cuts);
    stream->file = std::move(file);
  }

  VipsSourceCustom* custom = vips_source_custom_new();
  CutStream* user = stream.release();
  // The stream lives as long as the source: freed when its handler goes.
  g_signal_connect_data(custom, "read", G_CALLBACK(read_cut_stream), user, free_cut_stream, GConnectFlags(0));
  g_signal_connect(custom, "seek", G_CALLBACK(seek_cut_stream), user);
  return vips::VSource(VIPS_SOURCE(custom), vips::STEAL);
}

}  // namespace

ExifFreeSource exif_free_source(std::shared_ptr<const RegularFile> file, bool is_png) {
  HeadReader in(*file);
  std::vector<Cut> cuts;
  ExifFreeSource out{vips::VSource(nullptr, vips::NOSTEAL), 0, {}, {}};
  if (is_png) {
    walk_png(in, file->size(), cuts, out);
  } else {
    walk_jpeg(in, file->size(), cuts, out);
  }
  out.source = cut_source(std::move(file), std::move(cuts));
  return out;
}

vips::VSource opened_file_source(std::shared_ptr<const RegularFile> file) { return cut_source(std::move(file), {}); }

}  // namespace orvante
