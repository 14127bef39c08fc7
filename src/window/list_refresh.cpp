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
#include "window/list_geometry.hpp"
#include "window/ui_inbox.hpp"
#include "window/viewer_controller.hpp"

namespace orvante {

namespace {

// A burst of changes waits for this much quiet before its refresh (but for
// a whole picture that begins it), and no change waits longer than
// kLongestWait for one.
constexpr int kQuietMs = 60;
constexpr auto kLongestWait = std::chrono::milliseconds(600);

}  // namespace

void ViewerController::toggle_auto() {
  if (auto_refresh_) {
    on_stop();
    return;
  }
  auto_refresh_ = true;
  end_hold();
  emit status_changed();
  refresh_list(true);
}

void ViewerController::on_start() {
  auto_refresh_ = true;
  end_hold();
  refresh_list(true);
  emit status_changed();
}

void ViewerController::on_stop() {
  // From the list's newest: the pictures come since are counted.
  if (auto_refresh_) stopped_arrivals_.begin(newest_modified_);
  auto_refresh_ = false;
  end_hold();
  emit status_changed();
}

void ViewerController::set_only_today(bool on) {
  only_today_ = on;
  refresh_list(false);
}

void ViewerController::refresh_list_initial() {
  refresh_list(true);
  schedule_refresh();
}

void ViewerController::schedule_refresh() {
  if (closing_) return;
  QTimer::singleShot(refresh_interval_ms(cfg_.get()), this, [this] { on_timer(); });
}

void ViewerController::on_timer() {
  if (closing_) return;
  // A folder that came or was replaced without a sign (a share mounted) is
  // watched again from here.
  if (folder_watch_) folder_watch_->recheck();
  if (auto_refresh_)
    request_refresh(true, true);
  else if (hold_seconds(cfg_.get()))
    request_refresh(false, true, true);
  schedule_refresh();
}

ScanInputs ViewerController::scan_inputs() const {
  const Record& c = cfg_.get();
  return ScanInputs{watch_folders(c), only_today_, int_setting(c, keys::LAST_N)};
}

void ViewerController::ensure_mailbox() {
  // A scan or a change that comes after the close posts nothing: no thread
  // ever waits for a scan, which may be caught in a share that does not answer.
  if (!inbox_) inbox_ = new UiInbox(this);
}

void ViewerController::refresh_list(bool force_latest) { request_refresh(force_latest, false); }

void ViewerController::request_refresh(bool force_latest, bool tick, bool count_only) {
  if (closing_) return;
  ScanInputs inputs = scan_inputs();
  follow_folders(inputs.folders);
  // A scan caught in a share longer than this serves no tick any more.
  const auto stuck = std::chrono::milliseconds(3 * refresh_interval_ms(cfg_.get()) + 2000);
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
      [shared = inbox_->shared(), self = this, serial](ScanResult result) {
        UiInbox::post(shared, [self, serial, result = std::move(result)] { self->take_scan_result(serial, result); });
      },
      tick);
}

void ViewerController::take_scan_result(int serial, const ScanResult& result) {
  if (closing_) return;
  if (serial != scan_serial_) {
    ++scans_dropped_;  // a newer request made it obsolete
    return;
  }
  scan_running_ = false;
  if (!auto_refresh_) stopped_arrivals_.take(result);
  if (scan_count_only_) {
    emit status_changed();
  } else {
    apply_scan(result, scan_force_);
  }
  ++scans_applied_;
}

void ViewerController::apply_scan(const ScanResult& result, bool force_latest) {
  if (closing_) return;
  files_.clear();
  files_.reserve(result.size());
  for (const ScannedFile& f : result) files_.push_back(f.path);
  newest_modified_ = result.empty() ? std::nullopt : result.front().modified;

  // The held picture stays selected where the new ones push it, in the view
  // the user left it; one that has left the list ends the hold.
  std::optional<int> held_at;
  if (hold_.held() && holding()) {
    hold_.arrivals().take(result);
    auto at = std::find(files_.begin(), files_.end(), hold_.picture());
    if (at != files_.end()) held_at = static_cast<int>(at - files_.begin());
  }
  if (hold_.held() && !held_at) end_hold();

  if (!held_at && force_latest && auto_refresh_ && !files_.empty()) {
    // Following the newest: its preview is asked for before the list's
    // tiles are built, which on a long list takes the UI thread a while.
    select_index(0);
    emit list_changed(result, /*keep_scroll=*/false);
    emit status_changed();
    return;
  }
  emit list_changed(result, /*keep_scroll=*/held_at.has_value());

  if (held_at) {
    selected_index_ = *held_at;
    select_index(*held_at, true);
  } else if (selection_in_list()) {
    select_index(*selected_index_, true);
  } else {
    emit current_changed(ViewChange::none);
  }
  emit status_changed();
}

void ViewerController::close() {
  closing_ = true;
  folder_watch_.reset();
  if (inbox_) inbox_->close();
}

bool ViewerController::notifications_on() const {
  const Record& c = cfg_.get();
  // Read when present, never written: absent means on.
  return !(c.contains(keys::WATCH_NOTIFY) && c[keys::WATCH_NOTIFY].is_boolean() && !c[keys::WATCH_NOTIFY].get<bool>());
}

void ViewerController::follow_folders(const std::vector<std::string>& folders) {
  if (!notifications_on()) {
    folder_watch_.reset();
    scanner_.follow({});
    return;
  }
  if (folder_watch_ && folder_watch_->folders() == folders) return;
  ensure_mailbox();
  folder_watch_ = std::make_unique<FolderWatch>(folders, [shared = inbox_->shared(), self = this](bool whole) {
    UiInbox::post(shared, [self, whole] { self->on_folder_change(whole); });
  });
  // A tick over a folder that its notifications say is unchanged walks nothing.
  scanner_.follow(folder_watch_->change_stamps());
}

void ViewerController::on_folder_change(bool whole) {
  if (closing_ || !auto_refresh_) return;
  ++changes_seen_;
  if (!change_timer_) {
    change_timer_ = new QTimer(this);
    change_timer_->setSingleShot(true);
    connect(change_timer_, &QTimer::timeout, this, [this] {
      if (!closing_ && auto_refresh_ && burst_pending_) refresh_list(true);
      burst_pending_ = false;
    });
  }
  const auto now = std::chrono::steady_clock::now();
  if (!change_timer_->isActive()) {
    burst_start_ = now;
    if (whole) {
      // A picture saved whole (an instrument's rename into the folder) has
      // nothing to wait for: it is shown at once, and a burst it begins
      // still comes in one refresh after its quiet.
      burst_pending_ = false;
      refresh_list(true);
      change_timer_->start(kQuietMs);
      return;
    }
  } else if (now - burst_start_ >= kLongestWait) {
    burst_pending_ = true;
    return;  // a steady stream still gets its refresh in time
  }
  burst_pending_ = true;
  change_timer_->start(kQuietMs);
}

}  // namespace orvante
