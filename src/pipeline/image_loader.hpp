#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/result.hpp"
#include "base/size_pair.hpp"
#include "pipeline/decode_options.hpp"
#include "pipeline/lru_cache.hpp"
#include "pipeline/pixel_pool.hpp"
#include "pipeline/rendition_store.hpp"
#include "scan/folder_scan.hpp"
#include "settings/settings_record.hpp"

namespace orvante {

namespace fs = std::filesystem;

struct PictureInfo;
struct RenditionPixels;
using RenditionPixelsRef = std::shared_ptr<const RenditionPixels>;

// Called on the worker that made the rendition: (source path, rendition path text).
using CompletionCallback = std::function<void(const fs::path& src, const std::string& rendition)>;
// Called on the worker instead when the rendition cannot be made: (source
// path, the failure's own text). Also for a failure remembered from an
// earlier request, which is neither tried nor logged again.
using FailureCallback = std::function<void(const fs::path& src, const std::string& reason)>;

// Each side rounded up to a multiple of 160, at least 160.
SizePair preview_box(int target_w, int target_h);

// How many workers serve the thumbnail queue for a THUMB_WORKERS value: 1
// when it is missing or no whole number, otherwise the value held to 1 and
// the number of cores (when that is known, i.e. not 0).
int thumb_worker_count(const Record& value, unsigned cores);

// A JPEG quality from the settings held to the encoder's 1 to 100; a value
// that is no whole number counts as the default of its key.
int jpeg_quality(const Record& value, const char* key);

// Which rendition a task makes: its cache folder, its map and the workers
// that serve it follow from this alone.
enum class RenditionKind { thumb, preview };

// What tells one version of a file from another.
struct FileIdentity {
  long long mtime_seconds = 0;
  long long mtime_nanoseconds = 0;
  std::uintmax_t size = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// The identity of the file src names (links followed), or nothing when it
// cannot be read.
std::optional<FileIdentity> file_identity(const fs::path& src);

// The size a preview is drawn at, told the rendition's own size: nothing
// when it is not drawn whole (a zoom that enlarges it).
using DrawnSize = std::function<std::optional<SizePair>(SizePair rendition)>;

// What a preview is asked for: the picture shown, which goes before every
// other rendition, or the read-ahead of one beside it.
enum class PreviewFor { shown, read_ahead };

// Makes thumbnail and preview renditions on the pixel pool: THUMB_WORKERS
// (default 1) workers for thumbnails and one more, so that previews never
// wait behind thumbnails.
class ImageLoader {
 public:
  using Task = std::function<void()>;

  // Sources whose renditions failed that each kind remembers, so that a
  // broken picture listed at every refresh is tried and logged once per
  // version of the file.
  static constexpr size_t kRememberedFailures = 4096;
  // A source that another program holds without sharing (an instrument still
  // writing it) is tried again at later requests, until it is let go; after
  // this many such failures of one version it waits for the file to change.
  static constexpr int kHeldSourceTries = 60;
  // A source modified this recently may still be written within the same
  // tick of a coarse file time (2 s on some shares): a failure of it may pass
  // without its time changing.
  static constexpr std::chrono::seconds kStillWrittenFor{30};

  // unlisted_rendition_bytes: how many bytes of renditions of pictures the
  // list does not show stay in the cache folders.
  explicit ImageLoader(SettingsRecord& settings, std::uintmax_t unlisted_rendition_bytes = kUnlistedRenditionBytes);
  // Stops and joins the workers (each finishes at most its current task).
  ~ImageLoader();
  ImageLoader(const ImageLoader&) = delete;
  ImageLoader& operator=(const ImageLoader&) = delete;

  // The position of a request that names none: after every tile, so that
  // such requests keep their order against everything queued before them.
  static constexpr int kAfterEveryTile = std::numeric_limits<int>::max();

  // position: the tile's place in the list; lower positions are served
  // first, equal ones in request order.
  void request_thumb(const fs::path& src_path, SizePair size = {200, 160}, CompletionCallback cb = {},
                     int position = kAfterEveryTile, FailureCallback failed = {});
  void request_preview(const fs::path& src_path, int target_w, int target_h, CompletionCallback cb = {});
  // Any thread but the UI's (it reads the file's attributes): whether src's
  // thumbnail failed for good as the file stands, so that asking again
  // before the file changes cannot succeed. False for a passing failure (a
  // source held by another program or written lately, a cache that could
  // not be written) and for a source not known to fail.
  bool thumb_fails_for_good(const fs::path& src_path);
  // As request_preview, but the task is passed over when `wanted` answers
  // false as it starts (on the preview worker): a render that a newer one
  // has replaced, or the read-ahead of a picture no longer beside the
  // selection, then costs nothing.
  // `page`: of a picture of several pages (TIFF), from 0.
  // `use`: the shown picture's preview goes before all other work queued.
  // `drawn`: the shown picture's drawing is made beside the encoding of a
  // rendition made for it, for its completion (see JustWritten).
  void request_preview_if(const fs::path& src_path, int target_w, int target_h, CompletionCallback cb,
                          std::function<bool()> wanted, FailureCallback failed = {}, int page = 0,
                          PreviewFor use = PreviewFor::shown, DrawnSize drawn = {});
  // Seams a test sets to hold a worker where a share that stops answering
  // would, told with the source path on the worker, by the tasks that start
  // after: as a conditional preview task starts, before its wanted-test; and
  // once a rendition is decoded, before it is written.
  using BeforeStep = std::function<void(const fs::path& src)>;
  void set_before_preview_wanted(BeforeStep seam);
  void set_before_rendition_write(BeforeStep seam);
  // Queues a task of the caller's own for the preview worker, behind the
  // previews asked for so far; it is dropped unrun, like them, after stop.
  void run_on_preview_worker(Task task);
  // The same behind every preview, those asked for later included: work that
  // only adds to what is shown waits until the worker has nothing else.
  void run_on_preview_worker_last(Task task);

  // The pictures the list shows: their newest thumbnail and preview stay in
  // the cache, whatever else the bound removes. Returns at once.
  void keep_listed(const std::vector<fs::path>& sources) { renditions_.keep_listed(sources); }

  // Requests made while one lives are started by their order of rank only
  // once it ends: a refresh that lists a new picture and selects it has its
  // preview made first, before the tiles it asked for just before. Made and
  // ended on the UI thread, within one of its turns.
  class Batch {
   public:
    explicit Batch(ImageLoader& loader) : pool_(loader.pool_) { pool_.hold(); }
    ~Batch() { pool_.release(); }
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

   private:
    PixelPool& pool_;
  };

  // Sets the stop flag and returns at once; queued tasks never run.
  void stop();
  // Waits for every worker to end; call after stop.
  void join();
  bool stopped() const { return stop_event_.load(); }
  int thumb_workers() const { return thumb_workers_; }
  // Every worker of the pool, the preview's included.
  int workers() const { return pool_.workers(); }
  // Tasks waiting for a worker.
  size_t queued() const { return pool_.queued(); }
  // Every request made so far has been served (see PixelPool::idle).
  bool idle() const { return pool_.idle(); }
  // After stop: returns once no completion callback and no read of the
  // settings record is running; none starts later. A callback does local
  // work only (the rendition, hand-overs to the UI thread, which the caller
  // must have closed) but for what it runs through outside_callback_gate,
  // so this never waits for a worker caught in a source's share.
  void wait_callbacks();

  // Inside a completion callback: runs `input`, file input that a share may
  // hold (a decode of the source), outside the callback gate, so that the
  // close does not wait for it. False when the loader was stopped
  // meanwhile: the callback then ends without touching the window. Called
  // elsewhere, it just runs input.
  static bool outside_callback_gate(const std::function<void()>& input);

  // A rendition whose source changed while it was read is asked again this
  // long after, once the source has stood still that long, and at most
  // kMostAskedAgain times for one request (a file that never stands still
  // is asked for again by the next refresh that finds it changed).
  static constexpr std::chrono::milliseconds kAskAgainAfter{250};
  static constexpr int kMostAskedAgain = 120;

  // A worker that has been inside one task this long while tasks wait
  // behind it (a share that stopped answering) is left behind: another
  // takes its queue, and it ends once its task does.
  static constexpr std::chrono::milliseconds kLeftBehindAfter = PixelPool::kLeftBehindAfter;
  // At most this many left-behind workers at once: a share that never
  // answers strands no more threads than that.
  static constexpr int kMostLeftBehind = PixelPool::kMostLeftBehind;

  // The display range for pictures of more than 8 bits a sample (nothing:
  // their usual rendition). Set on the UI thread, read as each task starts;
  // renditions made with another range have other names.
  void set_display_range(std::optional<DisplayRangeSetting> range);
  std::optional<DisplayRangeSetting> display_range() const;
  // Statistics and the clipping overlay for every preview, not only for
  // those a display range maps (these have them anyway). A preview made
  // before without them is decoded once more when it is asked for.
  void set_picture_info_wanted(bool on) { info_wanted_.store(on); }
  // What was found with the preview rendition at that path; null when
  // none was made (or it has dropped out of the few kept).
  std::shared_ptr<const PictureInfo> picture_info(const std::string& rendition) const;
  static constexpr size_t kKeptPictureInfos = 8;
  // Whether the preview rendition at that path went through a display range
  // (known of every preview made or asked for since the start).
  bool rendition_mapped(const std::string& rendition) const;
  static constexpr size_t kKeptMappedFlags = 4096;

  // Finds or makes the rendition of src_path at size in the kind's cache
  // folder; its path text, or nothing when making it failed (logged once per
  // version of the source file).
  std::optional<std::string> _load_and_cache(const fs::path& src_path, SizePair size, int quality, RenditionKind kind);

 private:
  SettingsRecord& cfg_;
  LRUCache thumb_cache_{10};
  LRUCache prev_cache_{10};
  // Every rendition made or found in this run, for the cache's bound.
  RenditionStore renditions_;
  std::atomic<bool> stop_event_{false};

  // A source's failed version and what it failed with.
  struct RememberedFailure {
    FileIdentity identity;
    std::string reason;
    int held_tries = 0;  // failures in a row because another program held it; 0: a lasting failure
    friend bool operator==(const RememberedFailure&, const RememberedFailure&) = default;
  };
  // The callbacks of one request.
  struct Callbacks {
    CompletionCallback done;
    FailureCallback failed;
    DrawnSize drawn{};
  };
  // What one kind of rendition keeps beside its map.
  struct KindState {
    // Renditions being made right now, each with the callbacks of the
    // requests that came for it meanwhile: a second worker does not decode
    // the same picture again but leaves its callback to the first.
    std::mutex making_lock;
    std::unordered_map<RenditionKey, std::vector<Callbacks>, RenditionKeyHash> making;
    // Source path text -> the version that failed, and why.
    LruMap<std::string, RememberedFailure> failures{kRememberedFailures};
  };
  // Logs a source's failure unless the same version failed for the same
  // reason before, in either kind: a broken picture fails as thumbnail and
  // as preview, and is one log line. Returns the words to tell the failure
  // in: those logged before for the same version when they are the same
  // lines in another order (both kinds failed at once, and the library's
  // one error text took their lines in turns), so that the tile, the
  // preview and the log say one text.
  std::string log_failure_once(const std::string& src, const std::optional<FileIdentity>& identity,
                               const std::string& reason);

  std::shared_mutex callback_gate_;  // held shared by each callback and settings read
  LRUCache& cache_for(RenditionKind kind) { return kind == RenditionKind::thumb ? thumb_cache_ : prev_cache_; }
  KindState& state_for(RenditionKind kind) { return kind == RenditionKind::thumb ? thumbs_ : previews_; }
  int quality_for(RenditionKind kind) const;
  // rank: the queue's order for the request, kept when it is asked again.
  // `page`: of a picture of several pages (TIFF), from 0.
  void run_request(RenditionKind kind, const fs::path& src_path, SizePair size, int page, std::vector<Callbacks> cbs,
                   long long rank = 0, int asked = 0);
  // Puts the request back on its queue once its source has stood still a
  // while: the source changed while it was read.
  void ask_again(RenditionKind kind, const fs::path& src_path, SizePair size, int page, std::vector<Callbacks> cbs,
                 long long rank, int asked, std::optional<FileIdentity> seen);
  // What the decode of a kind takes now, and the range's text for src's
  // name (empty without a range). Reads the settings record.
  struct RenderChoice {
    DecodeOptions options;
    std::string range_text;
  };
  RenderChoice render_choice(RenditionKind kind, const fs::path& src) const;
  // _load_and_cache with the failure's text, for a rendition already pinned
  // at dest, decoded with options (its page among them); *changed is set
  // when the source changed while it was read (no rendition is kept then,
  // and nothing logged).
  // With `pixels` given, a preview made (not found made) leaves its pixels there.
  Result<std::string> load_and_cache_at(const fs::path& src_path, SizePair size, int quality, RenditionKind kind,
                                        const fs::path& dest, const DecodeOptions& options, bool* changed = nullptr,
                                        RenditionPixelsRef* pixels = nullptr);

  const int thumb_workers_;
  mutable std::mutex range_lock_;
  std::optional<DisplayRangeSetting> range_;
  std::atomic<bool> info_wanted_{false};
  mutable LruMap<std::string, std::shared_ptr<const PictureInfo>> infos_{kKeptPictureInfos};
  mutable LruMap<std::string, bool> mapped_{kKeptMappedFlags};
  KindState thumbs_;
  KindState previews_;
  std::mutex logged_lock_;  // one check and note at a time, so two kinds failing at once log once
  LruMap<std::string, RememberedFailure> logged_{kRememberedFailures};
  BeforeStep seam(const BeforeStep& which) const;
  mutable std::mutex seams_lock_;
  BeforeStep before_preview_wanted_;
  BeforeStep before_rendition_write_;
  // Last: its workers run tasks that use everything above.
  PixelPool pool_;
};

}  // namespace orvante
