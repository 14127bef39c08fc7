// libvips (through GLib) first: Qt's "signals" macro breaks GLib's headers.
#include <vips/vips8>

#include "pipeline/image_loader.hpp"

#include <algorithm>
#include <exception>
#include <iterator>
#include <limits>
#include <string_view>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "base/system_error_text.hpp"
#include "base/utf8.hpp"
#include "pipeline/display_range.hpp"
#include "pipeline/picture_info.hpp"
#include "pipeline/rendition.hpp"
#include "pipeline/rendition_image.hpp"
#include "scan/picture_format.hpp"
#include "settings/app_paths.hpp"
#include "settings/defaults.hpp"
#include "settings/keys.hpp"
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

const fs::path& cache_folder(RenditionKind kind) {
  return kind == RenditionKind::thumb ? paths().THUMB_DIR : paths().PREV_DIR;
}

fs::path rendition_path(RenditionKind kind, const fs::path& src, SizePair size, const std::string& range_text,
                        int page) {
  // The first page keeps the name every other picture has.
  const std::string of_page = page > 0 ? "-page" + std::to_string(page + 1) : "";
  return cache_folder(kind) / (compute_hash(src, size, range_text) + of_page + ".jpg");
}

// The text of the range a picture's rendition goes through, for its name:
// an extra format (by its suffix) is mapped through its own range when none
// is chosen, and its rendition is named by that.
std::string range_text_for(const fs::path& src, const std::optional<DisplayRangeSetting>& chosen) {
  const std::string suffix = utf8_path(src.extension());
  bool extra = false;
  for (const PictureFormat& format : picture_formats())
    if (format.extra)
      for (std::string_view s : format.suffixes) extra = extra || (!s.empty() && s == suffix);
  const std::optional<DisplayRangeSetting> range = range_in_force(extra, chosen);
  return range ? range->text() : std::string();
}

// What a rendition takes of the disk, in whole blocks of the usual 4 KiB:
// the bound then holds for the disk too, and for the count of small files
// the account keeps.
std::uintmax_t bytes_on_disk(const fs::path& file) {
  constexpr std::uintmax_t block = 4096;
  std::error_code ec;
  const std::uintmax_t bytes = fs::file_size(file, ec);
  return ec ? 0 : (bytes + block - 1) / block * block;
}

// A rendition that failed because the cache cannot be written (a folder in
// the way, a full disk) says nothing about its picture: it is tried again at
// the next request. The rendition maker names the file it could not write.
bool cache_at_fault(const std::string& error, const fs::path& dest_dir) {
  const std::string cache_root = utf8_path(dest_dir.parent_path());
  return !cache_root.empty() && error.find(cache_root) != std::string::npos;
}

// A failing callback is logged and the others still run.
template <typename Callback>
void call_back(const Callback& cb, const fs::path& src, const std::string& text) {
  if (!cb) return;
  try {
    cb(src, text);
  } catch (const std::exception& e) {
    log(std::string("worker error: ") + e.what());
  } catch (...) {
    log("worker error: unknown failure");
  }
}

PixelPool::Lane lane_of(RenditionKind kind) {
  return kind == RenditionKind::thumb ? PixelPool::Lane::back : PixelPool::Lane::front;
}

// The order of the front lane: the shown picture's preview first, then the
// read-ahead and the tasks of the preview's own (in the order asked), then
// work that only adds to what is shown.
constexpr long long kShown = std::numeric_limits<long long>::min();
constexpr long long kBesidePreviews = 0;

}  // namespace

SizePair preview_box(int target_w, int target_h) { return {round_up_to_box(target_w), round_up_to_box(target_h)}; }

int thumb_worker_count(const Record& value, unsigned cores) {
  // Without a known number of cores, the one worker of old.
  const int most = static_cast<int>(std::clamp(cores, 1u, 1024u));
  return std::clamp(whole_number(value).value_or(1), 1, most);
}

int jpeg_quality(const Record& value, const char* key) {
  // The record keeps what the user wrote; only what reaches the encoder is
  // brought into its range (outside it the encoder warns on the terminal).
  return std::clamp(whole_number(value).value_or(int_setting(DEFAULTS(), key)), 1, 100);
}

std::optional<FileIdentity> file_identity(const fs::path& src) {
#ifndef _WIN32
  // Seconds and nanoseconds as the system call gives them: any time the file
  // system holds, also one the library's clock cannot represent.
  struct stat st {};
  if (::stat(src.c_str(), &st) != 0) return std::nullopt;
  return FileIdentity{static_cast<long long>(st.st_mtim.tv_sec), static_cast<long long>(st.st_mtim.tv_nsec),
                      static_cast<std::uintmax_t>(st.st_size)};
#else
  std::error_code ec;
  const auto time = fs::last_write_time(src, ec);
  if (ec) return std::nullopt;
  const std::uintmax_t size = fs::file_size(src, ec);
  if (ec) return std::nullopt;
  const long long ticks = time.time_since_epoch().count();
  return FileIdentity{ticks, 0, size};
#endif
}

ImageLoader::ImageLoader(SettingsRecord& settings, std::uintmax_t unlisted_rendition_bytes)
    : cfg_(settings),
      renditions_(unlisted_rendition_bytes),
      thumb_workers_(thumb_worker_count(settings.value(keys::THUMB_WORKERS), std::thread::hardware_concurrency())),
      range_(display_range_setting(settings.get())),
      pool_(thumb_workers_ + 1, thumb_workers_, [] { image_library_thread_shutdown(); }) {}

void ImageLoader::set_display_range(std::optional<DisplayRangeSetting> range) {
  std::lock_guard<std::mutex> hold(range_lock_);
  range_ = range;
}

std::optional<DisplayRangeSetting> ImageLoader::display_range() const {
  std::lock_guard<std::mutex> hold(range_lock_);
  return range_;
}

std::shared_ptr<const PictureInfo> ImageLoader::picture_info(const std::string& rendition) const {
  std::shared_ptr<const PictureInfo> info = infos_.get(rendition).value_or(nullptr);
  return info && !info->bins.empty() ? info : nullptr;
}

bool ImageLoader::rendition_mapped(const std::string& rendition) const {
  return mapped_.get(rendition).value_or(false);
}

ImageLoader::RenderChoice ImageLoader::render_choice(RenditionKind kind, const fs::path& src) const {
  RenderChoice choice;
  choice.options.range = display_range();
  choice.range_text = range_text_for(src, choice.options.range);
  if (kind == RenditionKind::preview) {
    choice.options.info_always = info_wanted_.load();
    Record one = Record::object();
    one[keys::SATURATION_LEVEL] = cfg_.value(keys::SATURATION_LEVEL);
    choice.options.saturation = saturation_level(one);
  }
  return choice;
}

ImageLoader::~ImageLoader() {
  stop();
  join();
}

void ImageLoader::stop() {
  stop_event_.store(true);
  pool_.stop();
}

void ImageLoader::wait_callbacks() { std::unique_lock<std::shared_mutex> closed(callback_gate_); }

void ImageLoader::join() { pool_.join(); }

namespace {

// The callback gate the worker's running callback holds, and its loader's
// stop flag: what outside_callback_gate lets go of and takes again.
struct HeldGate {
  std::shared_lock<std::shared_mutex>* gate = nullptr;
  const std::atomic<bool>* stopped = nullptr;
};
thread_local HeldGate held_gate;

}  // namespace

bool ImageLoader::outside_callback_gate(const std::function<void()>& input) {
  const HeldGate held = held_gate;
  if (!held.gate || !held.gate->owns_lock()) {
    input();
    return true;
  }
  held.gate->unlock();
  struct Retake {
    std::shared_lock<std::shared_mutex>* gate;
    ~Retake() { gate->lock(); }
  } retake{held.gate};
  input();
  return !held.stopped->load();
}

int ImageLoader::quality_for(RenditionKind kind) const {
  // One value copied under the record's lock: the UI thread may be replacing
  // it at this moment.
  const char* key = kind == RenditionKind::thumb ? keys::JPEG_QUALITY_THUMB : keys::JPEG_QUALITY_PREVIEW;
  return jpeg_quality(cfg_.value(key), key);
}

void ImageLoader::run_request(RenditionKind kind, const fs::path& src_path, SizePair size, int page,
                              std::vector<Callbacks> cbs, long long rank, int asked) {
  KindState& state = state_for(kind);
  const std::optional<DisplayRangeSetting> range = display_range();
  const std::string range_text = range_text_for(src_path, range);
  // Renditions of one picture at two ranges are two renditions: a request
  // after a change of range does not wait for one at the old range.
  const RenditionKey key{utf8_path(src_path) + (range_text.empty() ? "" : "\n" + range_text), size, page};
  {
    std::lock_guard<std::mutex> hold(state.making_lock);
    auto [it, first] = state.making.try_emplace(key);
    if (!first) {
      // Another worker is making this very rendition: it calls back for us.
      for (Callbacks& cb : cbs)
        if (cb.done || cb.failed) it->second.push_back(std::move(cb));
      return;
    }
  }
  // Until every callback has read it, the rendition is not removed to keep
  // the cache in its bound.
  const fs::path dest = rendition_path(kind, src_path, size, range_text, page);
  const RenditionStore::Pin held = renditions_.pin(dest);
  // Taken out again on every path, a failure included, or later requests
  // for this rendition would leave their callbacks to a maker that is gone.
  // A worker held by a share that hangs thus holds only itself: the others
  // leave it the requests for the same rendition and go on.
  std::vector<Callbacks> joined;
  auto take_joined = [&] {
    std::lock_guard<std::mutex> hold(state.making_lock);
    auto it = state.making.find(key);
    joined = std::move(it->second);
    state.making.erase(it);
  };
  int quality = 0;
  RenderChoice choice;
  {
    // The settings record is the window's: after the stop it may be gone.
    std::shared_lock<std::shared_mutex> gate(callback_gate_);
    if (stop_event_.load()) {
      take_joined();
      return;
    }
    quality = quality_for(kind);
    choice = render_choice(kind, src_path);
  }
  // The range read once for the name and the decode.
  choice.options.range = range;
  choice.options.page = page;
  // The shown picture's preview is waited for: its resize takes a few threads.
  if (kind == RenditionKind::preview && rank == kShown) {
    choice.options.resize_threads = preview_resize_threads();
    for (const Callbacks& cb : cbs)
      if (cb.drawn && cb.done) choice.options.drawn_for = cb.drawn;
  }
  std::optional<Result<std::string>> made;
  bool changed = false;
  RenditionPixelsRef pixels;
  try {
    made.emplace(load_and_cache_at(src_path, size, quality, kind, dest, choice.options, &changed,
                                   kind == RenditionKind::preview ? &pixels : nullptr));
  } catch (...) {
    take_joined();
    throw;
  }
  take_joined();
  joined.insert(joined.begin(), std::make_move_iterator(cbs.begin()), std::make_move_iterator(cbs.end()));
  if (changed) {
    // Nothing to call back with yet: the rendition of the picture as it
    // stands comes with the request asked again.
    if (!stop_event_.load() && asked < kMostAskedAgain)
      ask_again(kind, src_path, size, page, std::move(joined), rank, asked + 1, file_identity(src_path));
    return;
  }
  // After the stop the window may be gone: nothing is handed back to it.
  std::shared_lock<std::shared_mutex> gate(callback_gate_);
  if (stop_event_.load()) return;
  held_gate = {&gate, &stop_event_};
  struct Forget {
    ~Forget() { held_gate = {}; }
  } forget;
  // The callbacks draw from the pixels just encoded; they are freed with them.
  const JustWritten fresh(made->ok() ? fs::path(made->value()) : fs::path(), std::move(pixels));
  for (const Callbacks& each : joined) {
    // A callback that let go of the gate for file input may have seen the stop.
    if (stop_event_.load()) return;
    if (made->ok())
      call_back(each.done, src_path, made->value());
    else
      call_back(each.failed, src_path, made->error());
  }
}

void ImageLoader::ask_again(RenditionKind kind, const fs::path& src_path, SizePair size, int page,
                            std::vector<Callbacks> cbs, long long rank, int asked, std::optional<FileIdentity> seen) {
  Task task = [this, kind, src_path, size, page, cbs = std::move(cbs), rank, asked, seen]() mutable {
    // Still changing since the last look: not read again until it stands.
    // A source gone meanwhile fails as it would have, and says so.
    std::optional<FileIdentity> now = file_identity(src_path);
    if (now && now != seen) {
      if (asked < kMostAskedAgain) ask_again(kind, src_path, size, page, std::move(cbs), rank, asked + 1, now);
      return;
    }
    run_request(kind, src_path, size, page, std::move(cbs), rank, asked);
  };
  pool_.put_after(kAskAgainAfter, std::move(task), lane_of(kind), rank);
}

void ImageLoader::request_thumb(const fs::path& src_path, SizePair size, CompletionCallback cb, int position,
                                FailureCallback failed) {
  pool_.put([this, src_path, size, cb = Callbacks{std::move(cb), std::move(failed)},
             position] { run_request(RenditionKind::thumb, src_path, size, 0, {cb}, position); },
            PixelPool::Lane::back, position);
}

void ImageLoader::request_preview(const fs::path& src_path, int target_w, int target_h, CompletionCallback cb) {
  SizePair box = preview_box(target_w, target_h);
  pool_.put(
      [this, src_path, box, cb = Callbacks{std::move(cb), {}}] {
        run_request(RenditionKind::preview, src_path, box, 0, {cb}, kShown);
      },
      PixelPool::Lane::front, kShown);
}

void ImageLoader::request_preview_if(const fs::path& src_path, int target_w, int target_h, CompletionCallback cb,
                                     std::function<bool()> wanted, FailureCallback failed, int page, PreviewFor use,
                                     DrawnSize drawn) {
  SizePair box = preview_box(target_w, target_h);
  const long long rank = use == PreviewFor::shown ? kShown : kBesidePreviews;
  pool_.put(
      [this, src_path, box, cb = Callbacks{std::move(cb), std::move(failed), std::move(drawn)},
       wanted = std::move(wanted), page, rank] {
        if (const BeforeStep before = seam(before_preview_wanted_)) before(src_path);
        if (wanted && !wanted()) return;
        run_request(RenditionKind::preview, src_path, box, page, {cb}, rank);
      },
      PixelPool::Lane::front, rank);
}

bool ImageLoader::thumb_fails_for_good(const fs::path& src_path) {
  const std::optional<FileIdentity> identity = file_identity(src_path);
  if (!identity) return false;
  const std::optional<RememberedFailure> known = thumbs_.failures.get(utf8_path(src_path));
  if (!known || known->identity != *identity) return false;
  if (known->held_tries != 0 && known->held_tries < kHeldSourceTries) return false;
  std::error_code ec;
  const fs::file_time_type modified = fs::last_write_time(src_path, ec);
  return !ec && fs::file_time_type::clock::now() - modified >= kStillWrittenFor;
}

void ImageLoader::run_on_preview_worker(Task task) {
  pool_.put(std::move(task), PixelPool::Lane::front, kBesidePreviews);
}

void ImageLoader::run_on_preview_worker_last(Task task) {
  pool_.put(std::move(task), PixelPool::Lane::front, std::numeric_limits<long long>::max());
}

namespace {

// The lines of a failure's text, as one_line joins them, in order.
std::vector<std::string_view> sorted_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  for (size_t at = 0;;) {
    const size_t end = text.find("; ", at);
    lines.push_back(text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
    if (end == std::string_view::npos) break;
    at = end + 2;
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

}  // namespace

std::string ImageLoader::log_failure_once(const std::string& src, const std::optional<FileIdentity>& identity,
                                          const std::string& reason) {
  {
    std::lock_guard<std::mutex> hold(logged_lock_);
    if (identity) {
      if (const std::optional<RememberedFailure> logged = logged_.get(src); logged && logged->identity == *identity) {
        if (logged->reason == reason) return reason;
        if (sorted_lines(logged->reason) == sorted_lines(reason)) return logged->reason;
      }
      logged_.put(src, RememberedFailure{*identity, reason});
    }
  }
  log("cache save error for " + src + ": " + reason);
  return reason;
}

std::optional<std::string> ImageLoader::_load_and_cache(const fs::path& src_path, SizePair size, int quality,
                                                        RenditionKind kind) {
  const RenderChoice choice = render_choice(kind, src_path);
  const fs::path dest = rendition_path(kind, src_path, size, choice.range_text, 0);
  const RenditionStore::Pin held = renditions_.pin(dest);
  Result<std::string> made = load_and_cache_at(src_path, size, quality, kind, dest, choice.options);
  if (made.failed()) return std::nullopt;
  return std::move(made).value();
}

Result<std::string> ImageLoader::load_and_cache_at(const fs::path& src_path, SizePair size, int quality,
                                                   RenditionKind kind, const fs::path& dest,
                                                   const DecodeOptions& options, bool* changed,
                                                   RenditionPixelsRef* pixels) {
  const int page = options.page;
  RenditionKey key{utf8_path(src_path), size, page};
  // Each page fails on its own.
  const std::string failure_key = page > 0 ? key.src + '\n' + std::to_string(page) : key.src;
  LRUCache& map = cache_for(kind);
  const std::string dest_text = utf8_path(dest);
  // Statistics asked for that this preview was made without, or a preview
  // that may have gone through a range found made before this run (the zoom
  // must know whether it did): made once more.
  const bool may_be_mapped = !range_text_for(src_path, options.range).empty();
  const bool info_missing = kind == RenditionKind::preview && ((options.info_always && !infos_.get(dest_text)) ||
                                                               (may_be_mapped && !mapped_.get(dest_text)));

  // A rendition counts only while it carries its source's modification time:
  // an instrument's file found half-written is made again once it is whole.
  if (std::optional<std::string> hit = info_missing ? std::nullopt : map.get(key); hit && *hit == dest_text) {
    if (rendition_is_current(*hit, src_path)) {
      renditions_.used(dest, key.src, bytes_on_disk(dest));
      return *hit;
    }
  }

  const fs::path& dest_dir = cache_folder(kind);
  if (info_missing || !rendition_is_current(dest, src_path)) {
    // Read before the attempt: a file that changes while it is decoded is
    // remembered as its older self and tried again.
    KindState& state = state_for(kind);
    const std::optional<FileIdentity> identity = file_identity(src_path);
    const std::optional<RememberedFailure> known = identity ? state.failures.get(failure_key) : std::nullopt;
    const bool same_version = known && known->identity == *identity;
    if (same_version && (known->held_tries == 0 || known->held_tries >= kHeldSourceTries))
      return Status::failure(known->reason);
    PictureInfo info;
    DecodeOptions with_info = options;
    if (kind == RenditionKind::preview) with_info.info = &info;
    const Status made =
        make_rendition(src_path, size, quality, dest, &stop_event_, &with_info, seam(before_rendition_write_), pixels);
    // A source that changed while it was read (an instrument still writing
    // it, which lets others read) gave a picture of neither version: none is
    // kept, not even one that carries the source's new time, and a failure
    // says nothing about the file as it will stand.
    if (!stop_event_.load() && file_identity(src_path) != identity) {
      std::error_code ec;
      if (made.ok()) fs::remove(dest, ec);
      renditions_.forget(dest);
      if (pixels) pixels->reset();
      if (changed) *changed = true;
      return Status::failure("the file changed while it was read");
    }
    if (made.failed()) {
      // No file stands at dest now.
      renditions_.forget(dest);
      const std::string& error = made.error();
      // A rendition cut short by the close is no failure to report.
      if (stop_event_.load()) return made;
      if (cache_at_fault(error, dest_dir)) {
        // Says nothing about the picture: logged at each attempt.
        log("cache save error for " + key.src + ": " + error);
        return made;
      }
      const std::string told = log_failure_once(key.src, identity, error);
      // Held by another program: a passing failure, tried again next time.
      const int held = is_sharing_violation(made.code()) ? (same_version ? known->held_tries : 0) + 1 : 0;
      if (identity) state.failures.put(failure_key, RememberedFailure{*identity, told, held});
      if (told != error) return Status::failure(told, made.code());
      return made;
    }
    // Replaces one made from an earlier version of the file. Kept also when
    // the decode gave none (a PNG cut short): it is not decoded again for it.
    if (kind == RenditionKind::preview) mapped_.put(dest_text, info.range.has_value());
    if (kind == RenditionKind::preview && (options.info_always || !info.bins.empty()))
      infos_.put(dest_text, std::make_shared<const PictureInfo>(std::move(info)));
    else
      infos_.erase(dest_text);
  }
  // Found on disk too: a cache left by a run that did not end counts.
  if (renditions_.used(dest, key.src, bytes_on_disk(dest)) && !stop_event_.load()) renditions_.trim();
  map.put(key, dest_text);
  return dest_text;
}

void ImageLoader::set_before_preview_wanted(BeforeStep seam) {
  std::lock_guard<std::mutex> hold(seams_lock_);
  before_preview_wanted_ = std::move(seam);
}

void ImageLoader::set_before_rendition_write(BeforeStep seam) {
  std::lock_guard<std::mutex> hold(seams_lock_);
  before_rendition_write_ = std::move(seam);
}

ImageLoader::BeforeStep ImageLoader::seam(const BeforeStep& which) const {
  std::lock_guard<std::mutex> hold(seams_lock_);
  return which;
}

}  // namespace orvante
