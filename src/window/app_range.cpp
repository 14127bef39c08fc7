// The display range's keys and what the status line says of it.
#include "pipeline/picture_info.hpp"
#include "window/app.hpp"
#include "window/histogram_overlay.hpp"
#include "window/thumbnail_list.hpp"

namespace orvante {

void App::range_auto() {
  range_locked_ = false;
  loader_->set_display_range(DisplayRangeSetting{DisplayRangeSetting::Mode::automatic});
  thumbs_->request_thumbs_again(controller_->files(), thumb_target_width());
  render_preview();
  refresh_status();
}

void App::lock_range() {
  // Only a range a picture went through can be locked; an 8-bit picture,
  // or one whose statistics are not known yet, has none to give.
  const std::shared_ptr<const PictureInfo> info = preview_->shown_info();
  if (!info || !info->range) return;
  range_locked_ = true;
  loader_->set_display_range(
      DisplayRangeSetting{DisplayRangeSetting::Mode::fixed, info->range->first, info->range->second});
  render_preview();
  refresh_status();
}

std::optional<QString> App::range_status() const {
  const std::shared_ptr<const PictureInfo> info = preview_->shown_info();
  if (!info || !info->range) return std::nullopt;
  QString how;
  if (range_locked_) {
    how = "locked";
  } else if (const std::optional<DisplayRangeSetting> range = loader_->display_range()) {
    if (range->mode == DisplayRangeSetting::Mode::automatic) how = "auto";
    if (range->mode == DisplayRangeSetting::Mode::full) how = "full";
  }
  return range_text(*info->range, info->integral, how);
}

}  // namespace orvante
