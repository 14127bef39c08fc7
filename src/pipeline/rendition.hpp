#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "base/result.hpp"
#include "base/size_pair.hpp"

namespace orvante {

namespace fs = std::filesystem;

struct DecodeOptions;

// SHA-1 over the UTF-8 bytes of the path text followed by the size pair's
// text; 40 lower-case hex digits. Parts of a name without a UTF-8 reading
// (raw bytes; unpaired UTF-16 surrogates on Windows) are kept in the input in
// a form no valid UTF-8 text has, so every name keeps its own digest.
std::string compute_hash(const fs::path& src, SizePair size);
// The same with the display range's text after the size pair; an empty
// text gives the name above, so renditions without a range keep theirs.
std::string compute_hash(const fs::path& src, SizePair size, const std::string& range_text);

// The size a w x h upright picture takes inside a box: unchanged when it fits,
// otherwise shrunk with its aspect kept, the computed side rounded to the
// neighbour whose aspect is closer (the lower one on a tie), at least 1.
SizePair fit_size(SizePair box, SizePair picture);

// Process-wide start of the pixel library: call once, before any thread
// starts. Switches off its operation cache, keeps its warnings off the
// terminal, blocks its untrusted loaders and makes each operation one-threaded.
// Also bounds what one bad file can take: libjpeg's working memory (JPEGMEM,
// unless the user set it), and glibc's arenas (two), which with a trim after
// each rendition keep resident memory flat over hours.
void init_image_library();

// Per-thread teardown for a worker that used the pixel library.
void image_library_thread_shutdown();

// Decodes src (only BMP, JPEG or PNG, told by its first bytes), turns it into
// 8-bit RGB, upright by its EXIF orientation, shrinks it into box by fit_size
// and writes a progressive, Huffman-optimised JPEG at quality to dest, through
// a temporary file in dest's folder (created when missing) renamed into place.
// dest takes src's modification time; the cache is rebuilt at will, so the
// file is not flushed to the disk. On failure no file stands at dest.
// With `stop` given, nothing is written once it is set: the flag is tested,
// under cache_write_lock, before the folder is created and before the file
// is renamed into place. A stopped rendition fails with the text "stopped".
// `options` (display range, statistics wanted, the page of a picture of
// several) go to the decode.
// `before_write` (tests) is told with src once the picture is decoded and
// encoded, before it is written: a seam to hold the worker as a hung share
// would, or to change the source meanwhile.
// With `pixels` given, a rendition written leaves there the pixels it
// encoded (see JustWritten).
using BeforeRenditionWrite = std::function<void(const fs::path& src)>;
struct RenditionPixels;
Status make_rendition(const fs::path& src, SizePair box, int quality, const fs::path& dest,
                      const std::atomic<bool>* stop = nullptr, const DecodeOptions* options = nullptr,
                      const BeforeRenditionWrite& before_write = {},
                      std::shared_ptr<const RenditionPixels>* pixels = nullptr);

// Held by a rendition while it writes into the cache, and by the close while
// it deletes the cache after setting the stop flag: a rendition either ends
// its writing before the deletion or sees the flag. Only local writes happen
// under it, never a read of a source.
std::mutex& cache_write_lock();

// True when a rendition file stands at dest and carries src's current
// modification time (a source rewritten since gets a new rendition), or when
// src's time cannot be read (a source gone keeps its rendition).
bool rendition_is_current(const fs::path& dest, const fs::path& src);

}  // namespace orvante
