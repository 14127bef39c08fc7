#include <glib.h>
#include <mutex>
#include <stdexcept>
#include <vips/vips.h>

#include "pipeline/rendition.hpp"

namespace orvante {

namespace {

// libvips reports recoverable trouble (a file whose data ends early, a
// damaged EXIF block) as warnings; the outcome matters, not the chatter.
void drop_log_message(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

}  // namespace

void init_image_library() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (vips_init("orvante") != 0) throw std::runtime_error("cannot start libvips: " + std::string(vips_error_buffer()));
    // A source rewritten at the same path must be decoded anew, never served
    // from an earlier load.
    vips_cache_set_max(0);
    g_log_set_handler("VIPS",
                      static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO |
                                                  G_LOG_LEVEL_DEBUG),
                      drop_log_message, nullptr);
    // Only the JPEG and PNG loaders are ever called; this keeps the loaders
    // libvips marks untrusted out of reach whatever happens.
    vips_block_untrusted_set(TRUE);
    // One libvips thread per rendition: more gave nothing on JPEG and made
    // PNG slower at three times the memory.
    vips_concurrency_set(1);
  });
}

void image_library_thread_shutdown() { vips_thread_shutdown(); }

}  // namespace orvante
