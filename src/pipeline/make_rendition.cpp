#include <exception>
#include <memory>
#include <new>
#include <random>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vips/vips8>

#include "base/atomic_write.hpp"
#include "base/file_time.hpp"
#include "base/system_error_text.hpp"
#include "base/utf8.hpp"
#include "pipeline/banded_resize.hpp"
#include "pipeline/image_decode.hpp"
#include "pipeline/library_words.hpp"
#include "pipeline/rendition.hpp"
#include "pipeline/rendition_pixels.hpp"

namespace orvante {

namespace {

// The temporary file beside dest, with a random suffix. Not ending in
// ".jpg": nothing takes a half-written file for a rendition.
fs::path random_temp_name(const fs::path& dest, unsigned) {
  thread_local std::mt19937_64 engine{std::random_device{}()};
  static constexpr char digits[] = "0123456789abcdef";
  std::string s;
  auto v = engine();
  for (int i = 0; i < 12; ++i, v >>= 4) s += digits[v & 0xF];
  fs::path temp = dest;
  temp += ".tmp-" + s;
  return temp;
}

// A rendition's failure texts: "cannot create" or "cannot write" and the
// temporary file for its own steps, "{system message}: {temporary file}" when
// it cannot be renamed into place.
std::string describe_rendition_write(WriteStep step, const fs::path& temp, const fs::path& dest,
                                     const std::error_code& code) {
  switch (step) {
    case WriteStep::create_temp:
    case WriteStep::find_temp_name:
      return describe_write_failure(step, temp, dest, code);
    case WriteStep::replace_target:
    case WriteStep::create_target:
      return code.message() + ": " + utf8_path(temp);
    default:
      return describe_write_failure(WriteStep::write_temp, temp, dest, code);
  }
}

struct BlobRelease {
  void operator()(VipsBlob* blob) const { vips_area_unref(reinterpret_cast<VipsArea*>(blob)); }
};

void remove_failed_rendition(const fs::path& dest) {
  // An older rendition of a source that has changed is stale too; a
  // directory standing at dest is not ours to remove.
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(dest, ec))) fs::remove(dest, ec);
}

// Two modification times agree when they are equal at the coarser of the two
// file systems' resolutions: a cache on a coarse file system stores the
// source's time cut down to its own steps. Times are the system's own
// seconds and nanoseconds, so a source stamped beyond 2262 still matches.
bool same_time(FileTime stored, FileTime source) {
  if (stored == source) return true;
  auto cut_to = [&](int64_t step_ns) {
    return truncated_to(stored, step_ns) == stored && truncated_to(source, step_ns) == stored;
  };
  return cut_to(100) || cut_to(1'000) || cut_to(1'000'000) || cut_to(1'000'000'000) || cut_to(2'000'000'000);
}

FileTime source_time_of(const fs::path& src) {
  std::error_code ec;
  std::optional<FileTime> t = modification_time(src, ec);
  if (!t) throw fs::filesystem_error("cannot read the time of", src, ec);
  return *t;
}

Status make_rendition_once(const fs::path& src, SizePair box, int quality, const fs::path& dest,
                           const std::atomic<bool>* stop, const DecodeOptions* options,
                           const BeforeRenditionWrite& before_write, std::shared_ptr<const RenditionPixels>* pixels) {
  // Whatever other workers' failures say meanwhile, this one's words stay.
  const LibraryWordsSpan words;
  auto fail = [&](const std::string& why, std::error_code code = {}) {
    remove_failed_rendition(dest);
    return Status::failure(why.empty() ? "cannot decode image" : one_line(why), code);
  };
  try {
    // Taken before decoding: a source rewritten while it is being read then
    // shows a newer time than its rendition and is made again next time.
    const FileTime source_time = source_time_of(src);
    vips::VImage picture = options ? decode_rendition(src, box, *options) : decode_rendition(src, box);
    // The drawing of the shown picture is made while the rendition is
    // encoded, from the same pixels: it is on screen without waiting for
    // the file.
    vips::VImage drawn;
    std::optional<std::jthread> drawing;
    const std::optional<SizePair> drawn_size = pixels && options && options->drawn_for
                                                   ? options->drawn_for({picture.width(), picture.height()})
                                                   : std::nullopt;
    if (drawn_size && (drawn_size->w != picture.width() || drawn_size->h != picture.height())) {
      try {
        drawing.emplace([&picture, &drawn, size = *drawn_size, threads = options->resize_threads] {
          try {
            drawn = resize_in_bands(picture, size, threads);
          } catch (const vips::VError&) {
            // Drawn from the rendition afterwards, as without this.
          } catch (const std::bad_alloc&) {
          }
          image_library_thread_shutdown();
        });
      } catch (const std::system_error&) {
        // No thread to be had: drawn afterwards.
      }
    }

    std::unique_ptr<VipsBlob, BlobRelease> jpeg(picture.jpegsave_buffer(vips::VImage::option()
                                                                            ->set("Q", quality)
                                                                            ->set("optimize_coding", true)
                                                                            ->set("interlace", true)
                                                                            ->set("strip", true)));
    size_t size = 0;
    const void* bytes = vips_blob_get(jpeg.get(), &size);

    if (before_write) before_write(src);
    auto stopped = [&] { return stop && stop->load(); };
    std::lock_guard<std::mutex> writing(cache_write_lock());
    if (stopped()) throw std::runtime_error("stopped");
    fs::create_directories(dest.parent_path());
    // The cache is rebuilt at will: its files are not flushed to the disk.
    AtomicWrite how;
    how.sync = false;
    how.keep_permissions = false;
    how.temp_name = random_temp_name;
    how.describe = describe_rendition_write;
    // A reader holds a rendition only while it decodes it.
    how.wait_for_readers = std::chrono::seconds(2);
    how.before_place = [&](const fs::path& temp) {
      if (std::error_code ec; !set_modification_time(temp, source_time, ec))
        return Status::failure(ec.message() + ": " + utf8_path(temp), ec);
      if (stopped()) return Status::failure("stopped");
      return Status::success();
    };
    Status written = write_file_atomically(dest, std::string_view(static_cast<const char*>(bytes), size), how);
    jpeg.reset();
    if (written.failed()) return fail(written.error());
    drawing.reset();
    if (pixels) *pixels = std::make_shared<const RenditionPixels>(RenditionPixels{picture, drawn});
    return Status::success();
  } catch (const vips::VError& e) {
    return fail(LibraryWordsSpan::own(e.what()));
  } catch (const std::bad_alloc&) {
    return fail("out of memory");
  } catch (const fs::filesystem_error& e) {
    return fail(e.code().message() + ": " + utf8_path(e.path1()));
  } catch (const std::system_error& e) {
    // The code goes along: a source another program holds is tried again.
    return fail(is_sharing_violation(e.code()) ? system_error_text(e.code()) : e.what(), e.code());
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}

}  // namespace

std::mutex& cache_write_lock() {
  static std::mutex lock;
  return lock;
}

Status make_rendition(const fs::path& src, SizePair box, int quality, const fs::path& dest,
                      const std::atomic<bool>* stop, const DecodeOptions* options,
                      const BeforeRenditionWrite& before_write, std::shared_ptr<const RenditionPixels>* pixels) {
  Status made = make_rendition_once(src, box, quality, dest, stop, options, before_write, pixels);
  // Every decoded picture of this rendition but the one kept in `pixels`
  // has been freed by now.
  release_freed_memory();
  return made;
}

bool rendition_is_current(const fs::path& dest, const fs::path& src) {
  std::error_code ec;
  if (!fs::is_regular_file(fs::status(dest, ec)) || ec) return false;
  const std::optional<FileTime> source_time = modification_time(src, ec);
  // A source deleted or moved since its rendition was made cannot be made
  // again; the picture already seen keeps showing.
  if (!source_time) return true;
  const std::optional<FileTime> stored_time = modification_time(dest, ec);
  if (!stored_time) return false;
  return same_time(*stored_time, *source_time);
}

}  // namespace orvante
