// The controller's selection, its hold and what it tells the status line;
// its refresh of the list lives in list_refresh.cpp.
#include "window/viewer_controller.hpp"

#include <QTimer>
#include <algorithm>
#include <cmath>

#include "settings/config_store.hpp"
#include "settings/record_values.hpp"
#include "window/ui_inbox.hpp"

namespace orvante {

ViewerController::ViewerController(Record settings, QObject* parent)
    : QObject(parent), cfg_(std::move(settings)), keep_view_(keep_view_setting(cfg_.get())) {}

ViewerController::~ViewerController() {
  // Normally the window's close did this; a controller destroyed without it
  // (tests) must still not be reached by a scan still running.
  close();
}

std::optional<int> ViewerController::selection_in_list() const {
  if (selected_index_ && *selected_index_ >= 0 && *selected_index_ < static_cast<int>(files_.size()))
    return selected_index_;
  return std::nullopt;
}

void ViewerController::select_rel(int delta) {
  if (files_.empty()) return;
  int last = static_cast<int>(files_.size()) - 1;
  int current = selected_index_.value_or(0);
  // In 64 bits: a delta of INT_MIN must not overflow.
  long long target = static_cast<long long>(current) - delta;
  select_index(static_cast<int>(std::clamp<long long>(target, 0, last)));
}

void ViewerController::select_index(int idx, bool keep_view) {
  // Read-ahead asked for an earlier selection is passed over once this one
  // stands: after a quick run of keys the last picture is the next made.
  selection_gen_.raise();
  if (files_.empty()) {
    selected_index_.reset();
    emit current_changed(ViewChange::none);
    return;
  }
  const bool unchanged = selected_index_ && *selected_index_ == idx;
  selected_index_ = idx;
  ViewChange how = ViewChange::reset;
  if (keep_view && unchanged) {
    how = ViewChange::keep;
  } else if (keep_view_) {
    how = ViewChange::carry;
  }
  emit current_changed(how);
  emit status_changed();
}

void ViewerController::open_latest() {
  end_hold();
  if (!files_.empty()) select_index(0);
}

void ViewerController::hold_following() {
  const std::optional<double> seconds = hold_seconds(cfg_.get());
  const std::optional<int> idx = selection_in_list();
  // Stopped, nothing is followed that a hold could hold back.
  if (!seconds || *seconds <= 0 || !auto_refresh_ || !idx) return;
  const auto now = FollowHold::Clock::now();
  const bool begins = !hold_.active(now);
  hold_.touch(files_[*idx], newest_modified_, *seconds, now);
  if (!hold_timer_) {
    hold_timer_ = new QTimer(this);
    hold_timer_->setSingleShot(true);
    // A coarse timer may fire before the hold's time is over.
    hold_timer_->setTimerType(Qt::PreciseTimer);
    connect(hold_timer_, &QTimer::timeout, this, [this] { end_hold(true); });
  }
  hold_timer_->start(static_cast<int>(std::min(std::ceil(*seconds * 1000.0), 2147483647.0)));
  // Not at every step of a drag: the line follows the time left each second.
  if (begins) emit status_changed();
}

void ViewerController::end_hold(bool follow_now) {
  if (!hold_.held()) return;
  const bool came = hold_.arrivals().count() > 0;
  hold_.end();
  if (hold_timer_) hold_timer_->stop();
  if (follow_now && came && auto_refresh_) refresh_list(true);
  emit status_changed();
}

std::optional<int> ViewerController::new_since_stop() const {
  if (auto_refresh_ || !hold_seconds(cfg_.get())) return std::nullopt;
  return stopped_arrivals_.count();
}

void ViewerController::toggle_keep_view() {
  keep_view_ = !keep_view_;
  emit status_changed();
}

void ViewerController::apply_settings(const Record& changes) {
  cfg_.merge(changes);
  save_config(cfg_.get());
  emit settings_applied();
  refresh_list(false);
}

StatusInputs ViewerController::status_inputs() const {
  StatusInputs in;
  in.following = auto_refresh_;
  if (const std::optional<int> idx = selection_in_list()) in.selected = files_[*idx];
  in.have_newest = !files_.empty();
  in.newest_modified = newest_modified_;
  in.watched = watch_folders(cfg_.get());
  in.stall_minutes = stall_minutes_setting(cfg_.get());
  const auto now = FollowHold::Clock::now();
  if (hold_.active(now)) {
    in.hold_seconds_left = hold_.remaining_seconds(now);
    in.held_new = hold_.arrivals().count();
  }
  in.new_since_stop = new_since_stop();
  in.view_kept = keep_view_;
  return in;
}

}  // namespace orvante
