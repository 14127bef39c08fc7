// The selection by position and the window's steps that the two panes carry
// out: the preview's render and zoom, the list's width and scrolling.
#include <QApplication>
#include <QTimer>
#include <algorithm>
#include <cmath>

#include "settings/record_values.hpp"

#include "window/app.hpp"
#include "window/list_geometry.hpp"
#include "window/status_line.hpp"

namespace orvante {

std::optional<int> App::selection_in_list() const {
  if (selected_index && *selected_index >= 0 && *selected_index < static_cast<int>(files.size())) return selected_index;
  return std::nullopt;
}

void App::select_rel(int delta) {
  if (files.empty()) return;
  int last = static_cast<int>(files.size()) - 1;
  int current = selected_index.value_or(0);
  // In 64 bits: a delta of INT_MIN must not overflow.
  long long target = static_cast<long long>(current) - delta;
  select_index(static_cast<int>(std::clamp<long long>(target, 0, last)));
}

void App::select_index(int idx, bool keep_view) {
  // Read-ahead asked for an earlier selection is passed over once this one
  // stands: after a quick run of keys the last picture is the next made.
  const int sel_gen = selection_gen_.raise();
  if (files.empty()) {
    selected_index.reset();
    render_preview();
    return;
  }
  bool unchanged = selected_index && *selected_index == idx;
  selected_index = idx;
  if (keep_view && unchanged) {
    // the view stays as it is
  } else if (keep_view_) {
    preview_->carry_view_to(files[idx]);
  } else {
    preview_->reset_view();
  }
  render_preview();

  // The neighbours' renditions, older one first, so that Up and Down find
  // them made; they queue behind the render's own request.
  auto [w, h] = preview_size();
  long long n = static_cast<long long>(files.size());
  // Runs on the preview worker, maybe after this window is gone: it holds
  // the count itself.
  auto still_beside = [live = selection_gen_, sel_gen] { return live.is_current(sel_gen); };
  for (long long beside : {idx + 1LL, idx - 1LL})
    if (beside >= 0 && beside < n)
      loader->request_preview_if(files[beside], w, h, {}, still_beside, {}, 0, PreviewFor::read_ahead);
  refresh_status();
}

void App::open_latest() {
  end_hold();
  if (!files.empty()) select_index(0);
}

void App::hold_following() {
  const std::optional<double> seconds = hold_seconds(cfg.get());
  const std::optional<int> idx = selection_in_list();
  // Stopped, nothing is followed that a hold could hold back.
  if (!seconds || *seconds <= 0 || !auto_refresh || !idx) return;
  const auto now = FollowHold::Clock::now();
  const bool begins = !hold_.active(now);
  hold_.touch(files[*idx], newest_modified, *seconds, now);
  if (!hold_timer_) {
    hold_timer_ = new QTimer(this);
    hold_timer_->setSingleShot(true);
    // A coarse timer may fire before the hold's time is over.
    hold_timer_->setTimerType(Qt::PreciseTimer);
    connect(hold_timer_, &QTimer::timeout, this, [this] { end_hold(true); });
  }
  hold_timer_->start(static_cast<int>(std::min(std::ceil(*seconds * 1000.0), 2147483647.0)));
  // Not at every step of a drag: the line follows the time left each second.
  if (begins) refresh_status();
}

void App::end_hold(bool follow_now) {
  if (!hold_.held()) return;
  const bool came = hold_.arrivals().count() > 0;
  hold_.end();
  if (hold_timer_) hold_timer_->stop();
  if (follow_now && came && auto_refresh) refresh_list(true);
  refresh_status();
}

std::optional<int> App::new_since_stop() const {
  if (auto_refresh || !hold_seconds(cfg.get())) return std::nullopt;
  return stopped_arrivals_.count();
}

void App::step_page(int delta) {
  if (!status_line) return;
  const long long page = static_cast<long long>(preview_->page()) + delta;
  if (page < 0 || page >= status_line->pages()) return;
  preview_->show_page(static_cast<int>(page));
  refresh_status();
}

void App::toggle_keep_view() {
  keep_view_ = !keep_view_;
  refresh_status();
}

void App::render_preview() {
  const std::optional<int> idx = selection_in_list();
  thumbs_->mark_selected(idx);
  if (!idx) {
    preview_->render(std::nullopt, {});
    return;
  }
  const fs::path src = files[*idx];
  preview_->render(src, [this, at = *idx, src] { return thumbs_->tile_thumbnail(at, src); });
}

void App::on_zoom(int direction) { preview_->on_zoom(direction); }

std::pair<int, int> App::preview_size() { return preview_->preview_size(); }

int App::thumb_target_width() {
  // The first refresh comes before the sash is placed: ask for the width
  // the pane is about to get, so that the first list is not made twice.
  if (!sash_placed_) {
    if (std::optional<int> stored = stored_left_width(cfg.get())) return thumb_width_for_pane(*stored);
  }
  return thumb_width_for_pane(left_frame->width());
}

void App::scroll_thumbs(int delta) { thumbs_->scroll_thumbs(delta); }

bool App::_on_mousewheel_windows(QObject* watched, QWheelEvent* event) {
  (void)watched;
  // Turning the wheel while the preview holds the focus only zooms.
  if (preview_->has_focus()) return false;
  return thumbs_->scroll_by_wheel(event);
}

}  // namespace orvante
