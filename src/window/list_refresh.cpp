// The refresh of the list: auto-refresh and its timer, the scans off the UI
// thread (starting one, and taking its result back to the UI thread, where
// the rest of the refresh runs), and the change notifications that start a
// refresh between two ticks.
#include <QMetaObject>
#include <QTimer>
#include <algorithm>
#include <mutex>

#include "settings/keys.hpp"
#include "settings/record_values.hpp"
#include "window/app.hpp"
#include "window/list_geometry.hpp"
#include "window/ui_inbox.hpp"

namespace orvante {

namespace {

// A burst of changes waits for this much quiet before its refresh, but no
// change waits longer than kLongestWait for one.
constexpr int kQuietMs = 60;
constexpr auto kLongestWait = std::chrono::milliseconds(600);

}  // namespace

void App::toggle_auto() {
  if (auto_refresh) {
    on_stop();
    return;
  }
  auto_refresh = true;
  end_hold();
  refresh_status();
  refresh_list(true);
}

void App::on_start() {
  auto_refresh = true;
  end_hold();
  refresh_list(true);
  refresh_status();
}

void App::on_stop() {
  // From the list's newest: the pictures come since are counted.
  if (auto_refresh) stopped_arrivals_.begin(newest_modified);
  auto_refresh = false;
  end_hold();
  refresh_status();
}

void App::refresh_list_initial() {
  refresh_list(true);
  schedule_refresh();
}

void App::schedule_refresh() {
  if (closing_) return;
  QTimer::singleShot(refresh_interval_ms(cfg.get()), this, [this] { on_timer(); });
}

void App::on_timer() {
  if (closing_) return;
  // A folder that came or was replaced without a sign (a share mounted) is
  // watched again from here.
  if (folder_watch_) folder_watch_->recheck();
  if (auto_refresh)
    request_refresh(true, true);
  else if (hold_seconds(cfg.get()))
    request_refresh(false, true, true);
  schedule_refresh();
}

ScanInputs App::scan_inputs() const {
  const Record& c = cfg.get();
  return ScanInputs{watch_folders(c), only_today, int_setting(c, keys::LAST_N)};
}

void App::ensure_mailbox() {
  // A scan or a change that comes after the close posts nothing: no thread
  // ever waits for a scan, which may be caught in a share that does not answer.
  if (!inbox_) inbox_ = new UiInbox(this);
}

void App::refresh_list(bool force_latest) { request_refresh(force_latest, false); }

void App::request_refresh(bool force_latest, bool tick, bool count_only) {
  if (closing_) return;
  ScanInputs inputs = scan_inputs();
  follow_folders(inputs.folders);
  // A scan caught in a share longer than this serves no tick any more.
  const auto stuck = std::chrono::milliseconds(3 * refresh_interval_ms(cfg.get()) + 2000);
  // A scan that only counts serves no tick that refreshes the list.
  if (scan_running_ && inputs == scan_wanted_ && tick && (count_only || !scan_count_only_) &&
      std::chrono::steady_clock::now() - scan_began_ < stuck) {
    // The running scan's result serves the tick.
    scan_force_ = scan_force_ || force_latest;
    return;
  }
  // Anything else is a request after the running scan began, which may have
  // missed what the request is about: a scan of its own, which reuses the
  // walks still in flight. A move to the newest picture that the running
  // scan owes (a tick's) is owed by the scan that replaces it, whatever
  // changed ("Today only", the folders).
  if (scan_running_) force_latest = force_latest || scan_force_;
  ensure_mailbox();
  // The running scan is obsolete: its result will be dropped.
  const int serial = ++scan_serial_;
  scan_running_ = true;
  scan_began_ = std::chrono::steady_clock::now();
  scan_wanted_ = inputs;
  scan_force_ = force_latest;
  scan_count_only_ = count_only;
  scanner_.start(
      inputs,
      [shared = inbox_->shared(), app = this, serial](ScanResult result) {
        UiInbox::post(shared, [app, serial, result = std::move(result)] { app->take_scan_result(serial, result); });
      },
      tick);
}

void App::take_scan_result(int serial, const ScanResult& result) {
  if (closing_) return;
  if (serial != scan_serial_) {
    ++scans_dropped_;  // a newer request made it obsolete
    return;
  }
  scan_running_ = false;
  if (!auto_refresh) stopped_arrivals_.take(result);
  if (scan_count_only_) {
    refresh_status();
  } else {
    apply_scan(result, scan_force_);
  }
  ++scans_applied_;
}

void App::apply_scan(const ScanResult& result, bool force_latest) {
  if (closing_) return;
  // The tiles' requests come first, the selected preview's last: it is made first.
  const ImageLoader::Batch batch(*loader);
  files.clear();
  files.reserve(result.size());
  for (const ScannedFile& f : result) files.push_back(f.path);
  newest_modified = result.empty() ? std::nullopt : result.front().modified;

  // The held picture stays selected where the new ones push it, in the view
  // the user left it; one that has left the list ends the hold.
  std::optional<int> held_at;
  if (hold_.held() && holding()) {
    hold_.arrivals().take(result);
    auto at = std::find(files.begin(), files.end(), hold_.picture());
    if (at != files.end()) held_at = static_cast<int>(at - files.begin());
  }
  if (hold_.held() && !held_at) end_hold();

  const int width = thumb_target_width();
  std::vector<TileFacts> facts;
  facts.reserve(result.size());
  for (const ScannedFile& f : result) facts.push_back(tile_facts(f.path, f.modified, width));
  thumbs_->show_files(files, facts, width, /*keep_scroll=*/held_at.has_value());

  if (held_at) {
    selected_index = *held_at;
    select_index(*held_at, true);
  } else if (force_latest && auto_refresh && !files.empty()) {
    select_index(0);
  } else if (selection_in_list()) {
    select_index(*selected_index, true);
  } else {
    render_preview();
  }
  refresh_status();
}

void App::close_scans() {
  folder_watch_.reset();
  if (inbox_) inbox_->close();
}

bool App::notifications_on() const {
  const Record& c = cfg.get();
  // Read when present, never written: absent means on.
  return !(c.contains(keys::WATCH_NOTIFY) && c[keys::WATCH_NOTIFY].is_boolean() && !c[keys::WATCH_NOTIFY].get<bool>());
}

void App::follow_folders(const std::vector<std::string>& folders) {
  if (!notifications_on()) {
    folder_watch_.reset();
    scanner_.follow({});
    return;
  }
  if (folder_watch_ && folder_watch_->folders() == folders) return;
  ensure_mailbox();
  folder_watch_ = std::make_unique<FolderWatch>(
      folders, [shared = inbox_->shared(), app = this] { UiInbox::post(shared, [app] { app->on_folder_change(); }); });
  // A tick over a folder that its notifications say is unchanged walks nothing.
  scanner_.follow(folder_watch_->change_stamps());
}

void App::on_folder_change() {
  if (closing_ || !auto_refresh) return;
  ++changes_seen_;
  if (!change_timer_) {
    change_timer_ = new QTimer(this);
    change_timer_->setSingleShot(true);
    connect(change_timer_, &QTimer::timeout, this, [this] {
      if (!closing_ && auto_refresh) refresh_list(true);
    });
  }
  const auto now = std::chrono::steady_clock::now();
  if (!change_timer_->isActive()) {
    burst_start_ = now;
  } else if (now - burst_start_ >= kLongestWait) {
    return;  // a steady stream still gets its refresh in time
  }
  change_timer_->start(kQuietMs);
}

}  // namespace orvante
