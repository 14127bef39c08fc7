#include <cerrno>
#include <cstdio>
#include <exception>
#include <memory>
#include <new>
#include <random>
#include <stdexcept>
#include <system_error>
#include <vips/vips8>

#include "pipeline/image_decode.hpp"
#include "pipeline/rendition.hpp"
#include "base/file_time.hpp"
#include "base/utf8.hpp"

namespace orvante {

namespace {

// A file in dest's folder that stands in for dest until it is complete, and
// is removed unless it was renamed into place.
class TempFile {
 public:
  explicit TempFile(const fs::path& dest) : path_(dest) { path_ += ".tmp-" + random_suffix(); }
  ~TempFile() {
    if (!path_.empty()) {
      std::error_code ec;
      fs::remove(path_, ec);  // best effort: the failure being reported is the one that matters
    }
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  const fs::path& path() const { return path_; }
  void renamed() { path_.clear(); }

 private:
  // Not ending in ".jpg": nothing takes a half-written file for a rendition.
  static std::string random_suffix() {
    thread_local std::mt19937_64 engine{std::random_device{}()};
    static constexpr char digits[] = "0123456789abcdef";
    std::string s;
    auto v = engine();
    for (int i = 0; i < 12; ++i, v >>= 4) s += digits[v & 0xF];
    return s;
  }
  fs::path path_;
};

struct BlobRelease {
  void operator()(VipsBlob* blob) const { vips_area_unref(reinterpret_cast<VipsArea*>(blob)); }
};

void write_whole_file(const fs::path& p, const void* data, size_t size) {
#ifdef _WIN32
  std::FILE* f = _wfopen(p.c_str(), L"wb");
#else
  std::FILE* f = std::fopen(p.c_str(), "wb");
#endif
  if (!f) throw std::system_error(errno, std::generic_category(), "cannot create " + utf8_path(p));
  const bool written = std::fwrite(data, 1, size, f) == size;
  const int write_errno = errno;
  const bool closed = std::fclose(f) == 0;
  if (!written || !closed)
    throw std::system_error(written ? errno : write_errno, std::generic_category(), "cannot write " + utf8_path(p));
}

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

bool make_rendition_once(const fs::path& src, SizePair box, int quality, const fs::path& dest, std::string* error,
                         const std::atomic<bool>* stop) {
  auto fail = [&](const std::string& why) {
    // libvips keeps one error text for the whole process and only appends to
    // it; what this failure said has been copied into `why`.
    vips_error_clear();
    remove_failed_rendition(dest);
    if (error) *error = why.empty() ? "cannot decode image" : one_line(why);
    return false;
  };
  try {
    // Taken before decoding: a source rewritten while it is being read then
    // shows a newer time than its rendition and is made again next time.
    const FileTime source_time = source_time_of(src);
    vips::VImage picture = decode_rendition(src, box);

    std::unique_ptr<VipsBlob, BlobRelease> jpeg(picture.jpegsave_buffer(vips::VImage::option()
                                                                            ->set("Q", quality)
                                                                            ->set("optimize_coding", true)
                                                                            ->set("interlace", true)
                                                                            ->set("strip", true)));
    size_t size = 0;
    const void* bytes = vips_blob_get(jpeg.get(), &size);

    if (auto hook = detail::before_rendition_write.load()) hook(src);
    auto stopped = [&] { return stop && stop->load(); };
    std::lock_guard<std::mutex> writing(cache_write_lock());
    if (stopped()) throw std::runtime_error("stopped");
    fs::create_directories(dest.parent_path());
    TempFile temp(dest);
    write_whole_file(temp.path(), bytes, size);
    jpeg.reset();
    if (std::error_code ec; !set_modification_time(temp.path(), source_time, ec))
      throw fs::filesystem_error("cannot set the time of", temp.path(), ec);
    if (stopped()) throw std::runtime_error("stopped");
    fs::rename(temp.path(), dest);
    temp.renamed();
    return true;
  } catch (const vips::VError& e) {
    return fail(e.what());
  } catch (const std::bad_alloc&) {
    return fail("out of memory");
  } catch (const fs::filesystem_error& e) {
    return fail(e.code().message() + ": " + utf8_path(e.path1()));
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}

}  // namespace

std::mutex& cache_write_lock() {
  static std::mutex lock;
  return lock;
}

namespace detail {
std::atomic<BeforeRenditionWrite> before_rendition_write{nullptr};
}  // namespace detail

bool make_rendition(const fs::path& src, SizePair box, int quality, const fs::path& dest, std::string* error,
                    const std::atomic<bool>* stop) {
  const bool made = make_rendition_once(src, box, quality, dest, error, stop);
  // Every decoded picture of this rendition has been freed by now.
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
