// The selection by position and the window's steps that the two panes carry
// out: the preview's render and zoom, the list's width and scrolling.
#include <QApplication>
#include <algorithm>

#include "window/app.hpp"
#include "window/list_geometry.hpp"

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
  if (!(keep_view && unchanged)) preview_->reset_view();
  render_preview();

  // The neighbours' renditions, older one first, so that Up and Down find
  // them made; they queue behind the render's own request.
  auto [w, h] = preview_size();
  long long n = static_cast<long long>(files.size());
  // Runs on the preview worker, maybe after this window is gone: it holds
  // the count itself.
  auto still_beside = [live = selection_gen_, sel_gen] { return live.is_current(sel_gen); };
  if (idx + 1LL >= 0 && idx + 1LL < n) loader->request_preview_if(files[idx + 1], w, h, {}, still_beside);
  if (idx - 1LL >= 0 && idx - 1LL < n) loader->request_preview_if(files[idx - 1], w, h, {}, still_beside);
  refresh_status();
}

void App::open_latest() {
  if (!files.empty()) select_index(0);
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
