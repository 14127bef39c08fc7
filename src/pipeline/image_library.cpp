// libvips (through GLib) before Qt: Qt's "signals" macro breaks GLib's headers.
#include <glib.h>
#include <vips/vips.h>
// After vips.h, which defines what it needs.
#include <vips/vector.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <string>

// The arena settings and the trim tune glibc's allocator; a sanitizer build
// allocates through its own, where they would only stir glibc's unused state.
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define ORVANTE_TUNE_GLIBC_MALLOC 1
#include <malloc.h>
#endif

#include "pipeline/decode_budget.hpp"
#include "pipeline/image_decode.hpp"
#include "pipeline/rendition.hpp"

namespace orvante {

namespace {

// libvips reports recoverable trouble (a file whose data ends early, a
// damaged EXIF block) as warnings; the outcome matters, not the chatter.
void drop_log_message(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

std::atomic<bool> trim_after_rendition{true};

#ifdef ORVANTE_TUNE_GLIBC_MALLOC
// Blocks from this size on are mapped on their own: a 1500 x 1000 RGB
// picture is 4.5 MB, one libvips tile line of a wide picture well below.
constexpr int kOwnMappingFrom = 1 << 20;
#endif

}  // namespace

void init_image_library() {
  static std::once_flag once;
  std::call_once(once, [] {
#ifdef ORVANTE_TUNE_GLIBC_MALLOC
    // Each thread that allocates gets its own glibc arena, and the libvips
    // worker threads come and go: over hundreds of renditions the freed
    // memory stays spread over many arenas and resident memory grows (250 MB
    // after 600 renditions on two threads, measured). Two arenas plus a trim
    // after each rendition hold it near 100 MB.
    mallopt(M_ARENA_MAX, 2);  // NOLINT(concurrency-mt-unsafe): before any thread starts
    // glibc raises its mapping threshold to the size of each large block
    // freed (up to 32 MB) and the trim threshold with it, to twice that: a
    // decoded picture then comes from the top of a thread's arena, and once
    // freed stays resident there, where even malloc_trim leaves it (20-25 MB
    // with the preview fitted, measured). A fixed threshold keeps pixel
    // buffers in mappings of their own, given back when freed.
    mallopt(M_MMAP_THRESHOLD, kOwnMappingFrom);  // NOLINT(concurrency-mt-unsafe)
#endif
    // libjpeg holds a progressive JPEG's coefficients for the whole picture
    // (1.2 GB for a 500-byte file declaring 20000 x 20000); with a limit it
    // fails cleanly instead, should the check from the header ever miss. The
    // value is in millions of bytes; one given by the user's environment is
    // kept.
    const std::string jpeg_limit = std::to_string(RENDITION_MEMORY_BUDGET / 1'000'000) + "M";
#ifdef _WIN32
    if (!std::getenv("JPEGMEM")) _putenv_s("JPEGMEM", jpeg_limit.c_str());
#else
    setenv("JPEGMEM", jpeg_limit.c_str(), 0);  // NOLINT(concurrency-mt-unsafe): before any thread starts
#endif
    if (vips_init("orvante") != 0)
      throw std::runtime_error("cannot start libvips: " + std::string(vips_error_buffer()));
    // A source rewritten at the same path must be decoded anew, never served
    // from an earlier load.
    vips_cache_set_max(0);
    g_log_set_handler(
        "VIPS",
        static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO | G_LOG_LEVEL_DEBUG),
        drop_log_message, nullptr);
    // Only the JPEG, PNG and TIFF loaders are ever called; this keeps the loaders
    // libvips marks untrusted out of reach whatever happens.
    vips_block_untrusted_set(TRUE);
    // One libvips thread per rendition: more gave nothing on JPEG and made
    // PNG slower at three times the memory.
    vips_concurrency_set(1);
    // No run-time generated vector code: liborc's code memory is not safe to
    // allocate from several threads at once, and with several thumbnail
    // workers compiling a reduce each it crashed (seen under ASan, in
    // orc_code_allocate_codemem). The plain C paths cost no more CPU here
    // and save the few milliseconds each call spent compiling.
    vips_vector_set_enabled(FALSE);
  });
}

void image_library_thread_shutdown() { vips_thread_shutdown(); }

void release_freed_memory() {
#ifdef ORVANTE_TUNE_GLIBC_MALLOC
  if (trim_after_rendition.load(std::memory_order_relaxed)) malloc_trim(0);
#endif
}

void set_trim_after_rendition(bool on) { trim_after_rendition.store(on, std::memory_order_relaxed); }

}  // namespace orvante
