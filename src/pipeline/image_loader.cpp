#include "pipeline/image_loader.hpp"

#include <exception>

#include "pipeline/rendition.hpp"
#include "settings/app_paths.hpp"
#include "settings/defaults.hpp"
#include "settings/log.hpp"
#include "settings/record_values.hpp"

namespace orvante {

namespace {

int round_up_to_box(int side) {
  if (side <= 160) return 160;
  // Exact integer ceiling: no rounding error for any int.
  long long steps = (static_cast<long long>(side) + 159) / 160;
  return static_cast<int>(steps * 160);
}

}  // namespace

SizePair preview_box(int target_w, int target_h) { return {round_up_to_box(target_w), round_up_to_box(target_h)}; }

ImageLoader::ImageLoader(SettingsRecord& settings) : cfg(settings) { start_workers(); }

ImageLoader::~ImageLoader() {
  stop();
  join();
}

void ImageLoader::start_workers() {
  // The preview worker first, then the thumbnail worker.
  threads.emplace_back([this] { worker(q_high); });
  threads.emplace_back([this] { worker(q_low); });
}

void ImageLoader::stop() {
  stop_event.store(true);
  q_high.wake_all();
  q_low.wake_all();
}

void ImageLoader::wait_callbacks() { std::unique_lock<std::shared_mutex> closed(callback_gate_); }

void ImageLoader::join() {
  for (auto& t : threads)
    if (t.joinable()) t.join();
}

void ImageLoader::worker(TaskQueue<Task>& queue) {
  using namespace std::chrono_literals;
  while (!stop_event.load()) {
    try {
      std::optional<Task> task = queue.take(200ms);
      if (!task) continue;
      // A task taken just as the flag was set is dropped, like everything
      // still queued.
      if (stop_event.load()) break;
      (*task)();
    } catch (const std::exception& e) {
      log(std::string("worker error: ") + e.what());
    } catch (...) {
      log("worker error: unknown failure");
    }
  }
  image_library_thread_shutdown();
}

int ImageLoader::quality_setting(const char* key) {
  // One value copied under the record's lock: the UI thread may be replacing
  // it at this moment. A value that is no whole number counts as the default.
  return whole_number(cfg.value(key)).value_or(int_setting(DEFAULTS(), key));
}

void ImageLoader::run_request(const fs::path& src_path, SizePair size, const char* quality_key,
                              const fs::path& dest_dir, const CompletionCallback& cb) {
  int quality = 0;
  {
    // The settings record is the window's: after the stop it may be gone.
    std::shared_lock<std::shared_mutex> gate(callback_gate_);
    if (stop_event.load()) return;
    quality = quality_setting(quality_key);
  }
  std::optional<std::string> made = _load_and_cache(src_path, size, quality, dest_dir);
  if (!made || !cb) return;
  // After the stop the window may be gone: nothing is handed back to it.
  std::shared_lock<std::shared_mutex> gate(callback_gate_);
  if (stop_event.load()) return;
  cb(src_path, *made);
}

void ImageLoader::request_thumb(const fs::path& src_path, SizePair size, CompletionCallback cb) {
  fs::path dest = paths().THUMB_DIR;
  q_low.put([this, src_path, size, dest, cb = std::move(cb)] {
    run_request(src_path, size, "JPEG_QUALITY_THUMB", dest, cb);
  });
}

void ImageLoader::request_preview(const fs::path& src_path, int target_w, int target_h, CompletionCallback cb) {
  SizePair box = preview_box(target_w, target_h);
  fs::path dest = paths().PREV_DIR;
  q_high.put([this, src_path, box, dest, cb = std::move(cb)] {
    run_request(src_path, box, "JPEG_QUALITY_PREVIEW", dest, cb);
  });
}

std::optional<std::string> ImageLoader::_load_and_cache(const fs::path& src_path, SizePair size, int quality,
                                                        const fs::path& dest_dir) {
  RenditionKey key{src_path.string(), size};
  LRUCache& map = dest_dir == paths().THUMB_DIR ? thumb_cache : prev_cache;

  // A rendition counts only while it carries its source's modification time:
  // an instrument's file found half-written is made again once it is whole.
  if (std::optional<std::string> hit = map.get(key)) {
    if (rendition_is_current(*hit, src_path)) return hit;
  }

  fs::path dest = dest_dir / (compute_hash(src_path, size) + ".jpg");
  if (!rendition_is_current(dest, src_path)) {
    std::string error;
    if (!make_rendition(src_path, size, quality, dest, &error, &stop_event)) {
      // A rendition cut short by the close is no failure to report.
      if (!stop_event.load()) log("cache save error for " + src_path.string() + ": " + error);
      return std::nullopt;
    }
  }
  std::string text = dest.string();
  map.put(key, text);
  return text;
}

}  // namespace orvante
