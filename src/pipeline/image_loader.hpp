#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "pipeline/folder_scan.hpp"
#include "pipeline/lru_cache.hpp"
#include "pipeline/size_pair.hpp"
#include "pipeline/task_queue.hpp"
#include "settings/settings_record.hpp"

namespace orvante {

namespace fs = std::filesystem;

// Called on the worker that made the rendition: (source path, rendition path text).
using CompletionCallback = std::function<void(const fs::path& src, const std::string& rendition)>;

// Each side rounded up to a multiple of 160, at least 160.
SizePair preview_box(int target_w, int target_h);

// Makes thumbnail and preview renditions on two worker threads, one per queue,
// so previews never wait behind thumbnails.
class ImageLoader {
 public:
  using Task = std::function<void()>;

  explicit ImageLoader(SettingsRecord& cfg);
  // Stops and joins the workers (each finishes at most its current task).
  ~ImageLoader();
  ImageLoader(const ImageLoader&) = delete;
  ImageLoader& operator=(const ImageLoader&) = delete;

  void request_thumb(const fs::path& src_path, SizePair size = {200, 160}, CompletionCallback cb = {});
  void request_preview(const fs::path& src_path, int target_w, int target_h, CompletionCallback cb = {});

  // Sets the stop flag and returns at once; queued tasks never run.
  void stop();
  // Waits for both workers to end; call after stop (and after closing any
  // hand-over a callback may be waiting on).
  void join();
  bool stopped() const { return stop_event.load(); }
  // After stop: returns once no completion callback and no read of the
  // settings record is running; none starts later. A callback does local work only (the rendition, hand-overs to the
  // UI thread, which the caller must have closed), so this never waits for
  // a worker caught in a source's share.
  void wait_callbacks();

  static std::vector<fs::path> list_images(const std::vector<std::string>& watch_folders, bool only_today = false,
                                           int last_n = 20) {
    return orvante::list_images(watch_folders, only_today, last_n);
  }

  // Finds or makes the rendition of src_path at size in dest_dir; its path
  // text, or nothing when making it failed (logged).
  std::optional<std::string> _load_and_cache(const fs::path& src_path, SizePair size, int quality,
                                             const fs::path& dest_dir);

  SettingsRecord& cfg;
  LRUCache thumb_cache{10};
  LRUCache prev_cache{10};
  TaskQueue<Task> q_high;
  TaskQueue<Task> q_low;
  std::atomic<bool> stop_event{false};
  std::vector<std::thread> threads;

 private:
  std::shared_mutex callback_gate_;  // held shared by each callback and settings read
  void start_workers();
  void worker(TaskQueue<Task>& queue);
  int quality_setting(const char* key);
  void run_request(const fs::path& src_path, SizePair size, const char* quality_key, const fs::path& dest_dir,
                   const CompletionCallback& cb);
};

}  // namespace orvante
