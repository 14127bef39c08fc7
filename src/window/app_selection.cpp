// The controller's list and selection carried out on the two panes: the
// list's tiles and width, the preview's render, view and read-ahead.
#include <QApplication>
#include <QTimer>
#include <algorithm>

#include "settings/record_values.hpp"

#include "window/app.hpp"
#include "window/list_geometry.hpp"
#include "window/status_line.hpp"

namespace orvante {

void App::show_list(const ScanResult& result, bool keep_scroll) {
  // The tiles' requests come before the preview the same refresh selects:
  // held until then, the preview is made first. The end of this turn of the
  // event loop lets go all the same.
  if (!refresh_batch_) {
    refresh_batch_.emplace(*loader_);
    QTimer::singleShot(0, this, [this] { refresh_batch_.reset(); });
  }
  const int width = thumb_target_width();
  std::vector<TileFacts> facts;
  facts.reserve(result.size());
  for (const ScannedFile& f : result) facts.push_back(tile_facts(f.path, f.modified, width));
  thumbs_->show_files(controller_->files(), facts, width, keep_scroll);
  // The new tiles carry the selection made before them (the newest followed).
  thumbs_->mark_selected(controller_->selection_in_list());
}

void App::show_current(ViewerController::ViewChange how) {
  const std::optional<int> idx = controller_->selection_in_list();
  if (idx) {
    if (how == ViewerController::ViewChange::carry) preview_->carry_view_to(controller_->files()[*idx]);
    if (how == ViewerController::ViewChange::reset) preview_->reset_view();
  }
  render_preview();
  if (idx && how != ViewerController::ViewChange::none) read_ahead(*idx);
  refresh_batch_.reset();
}

void App::read_ahead(int idx) {
  // The neighbours' renditions, older one first, so that Up and Down find
  // them made; they queue behind the render's own request.
  const std::vector<fs::path>& files = controller_->files();
  auto [w, h] = preview_->preview_size();
  long long n = static_cast<long long>(files.size());
  // Runs on the preview worker, maybe after this window is gone: it holds
  // the count itself.
  const Generation& selection = controller_->selection_generation();
  const std::function<bool()> still_beside = selection.still(selection.current());
  for (long long beside : {idx + 1LL, idx - 1LL})
    if (beside >= 0 && beside < n)
      loader_->request_preview_if(files[beside], w, h, {}, still_beside, {}, 0, PreviewFor::read_ahead);
}

void App::step_page(int delta) {
  if (!parts_.status_line) return;
  const long long page = static_cast<long long>(preview_->page()) + delta;
  if (page < 0 || page >= parts_.status_line->pages()) return;
  preview_->show_page(static_cast<int>(page));
  refresh_status();
}

void App::render_preview() {
  const std::optional<int> idx = controller_->selection_in_list();
  thumbs_->mark_selected(idx);
  if (!idx) {
    preview_->render(std::nullopt, {});
    return;
  }
  const fs::path src = controller_->files()[*idx];
  preview_->render(src, [this, at = *idx, src] { return thumbs_->tile_thumbnail(at, src); });
}

int App::thumb_target_width() {
  // The first refresh comes before the sash is placed: ask for the width
  // the pane is about to get, so that the first list is not made twice.
  if (!sash_placed_) {
    if (std::optional<int> stored = stored_left_width(controller_->settings().get()))
      return thumb_width_for_pane(*stored);
  }
  return thumb_width_for_pane(parts_.left_frame->width());
}

bool App::on_mousewheel(QWheelEvent* event) {
  // Turning the wheel while the preview holds the focus only zooms.
  if (preview_->has_focus()) return false;
  return thumbs_->scroll_by_wheel(event);
}

}  // namespace orvante
