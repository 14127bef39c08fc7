// The right pane: selection by position, the preview drawing with its fit,
// zoom and pan, and the read-ahead of the neighbours.
#include <QCoreApplication>
#include <QFrame>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>
#include <memory>
#include <stdexcept>

#include "pipeline/rendition_image.hpp"
#include "pipeline/sharp_source.hpp"
#include "settings/log.hpp"
#include "settings/record_values.hpp"
#include "window/app.hpp"
#include "window/preview_canvas.hpp"
#include "window/preview_geometry.hpp"

namespace orvante {

void App::build_right_pane() {
  auto* layout = new QVBoxLayout(right_frame);
  layout->setContentsMargins(0, 0, 0, 0);  // the pane's ring insets the contents by itself
  layout->setSpacing(0);
  preview_canvas = new PreviewCanvas(QColor(QString::fromStdString(theme_color(cfg.get(), "bg"))), right_frame);
  layout->addWidget(preview_canvas, 1);

  // A burst of size changes (a window being dragged larger) gives one render
  // at the size reached, once the resize events of this turn are done.
  connect(preview_canvas, &PreviewCanvas::resized, this, [this] { queue_render(); });
  connect(preview_canvas, &PreviewCanvas::left_pressed, this, [this](int x, int y) { on_drag_start(x, y); });
  connect(preview_canvas, &PreviewCanvas::left_dragged, this, [this](int x, int y) { on_drag_move(x, y); });
  connect(preview_canvas, &PreviewCanvas::left_released, this, [this] { on_drag_end(); });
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
  const int sel_gen = selection_gen_.fetch_add(1) + 1;
  if (files.empty()) {
    selected_index.reset();
    render_preview();
    return;
  }
  bool unchanged = selected_index && *selected_index == idx;
  selected_index = idx;
  if (!(keep_view && unchanged)) {
    zoom = 1.0;
    pan = {0, 0};
  }
  render_preview();

  // The neighbours' renditions, older one first, so that Up and Down find
  // them made; they queue behind the render's own request.
  auto [w, h] = preview_size();
  long long n = static_cast<long long>(files.size());
  auto still_beside = [this, sel_gen] { return sel_gen == selection_gen_.load(); };
  if (idx + 1LL >= 0 && idx + 1LL < n) loader->request_preview_if(files[idx + 1], w, h, {}, still_beside);
  if (idx - 1LL >= 0 && idx - 1LL < n) loader->request_preview_if(files[idx - 1], w, h, {}, still_beside);
  refresh_status();
}

std::pair<int, int> App::preview_size() {
  if (!preview_canvas) return {100, 100};
  return {read_ahead_side(preview_canvas->width()), read_ahead_side(preview_canvas->height())};
}

void App::clear_preview() {
  preview_canvas->clear();
  preview_item = 0;
  drawn_.reset();
}

void App::queue_render() {
  if (render_queued_) return;
  render_queued_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        render_queued_ = false;
        render_preview();
      },
      Qt::QueuedConnection);
}

void App::show_stand_in(const fs::path& src, const PreviewView& view) {
  // The drawing of this picture, moved and scaled to the new geometry:
  // unchanged when the geometry is the same.
  if (drawn_ && drawn_->src == src && preview_canvas->has_item()) {
    preview_canvas->set_target(drawn_->target(view));
    drawn_->shown = view;
    return;
  }
  // Another picture: its thumbnail, enlarged to the fit at once. Anything
  // else would show a picture that is not the selected one.
  QPixmap thumb = tile_thumbnail(*selected_index, src);
  if (thumb.isNull()) {
    clear_preview();
    return;
  }
  PreviewDrawn d;
  d.src = src;
  d.basis = {thumb.width(), thumb.height()};
  d.shown = view;
  preview_item = preview_canvas->draw(thumb, d.target(view));
  drawn_ = std::move(d);
}

void App::render_preview() {
  // Every completion still on its way belongs to an earlier render now.
  int gen = preview_gen_->fetch_add(1) + 1;
  mark_selected_tile();

  if (!selected_index || files.empty() || *selected_index < 0 ||
      *selected_index >= static_cast<int>(files.size())) {
    clear_preview();
    free_on_worker(sharp_.release());
    return;
  }

  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  int tw = std::max(1, preview_canvas->width());
  int th = std::max(1, preview_canvas->height());
  if (tw < 50 || th < 50) {
    clear_preview();
    QTimer::singleShot(50, this, [this] { render_preview(); });
    return;
  }
  const fs::path& src = files[*selected_index];
  SharpPictureRef let_go = sharp_.want(src);
  show_stand_in(src, PreviewView{tw, th, zoom, pan});
  // The view is the coordinate system: item positions are view pixels from
  // its top-left corner, so there is no scroll region to set.
  loader->request_preview_if(
      src, tw, th,
      [this, gen, tw, th](const fs::path& s, const std::string& cached_path) { ready(gen, tw, th, s, cached_path); },
      // The test runs on a worker, maybe after this window is gone (a loader
      // caught in a share is let go, not joined): it holds the count itself.
      [live = preview_gen_, gen] { return gen == live->load(); });
  // After the new picture's own request: its preview comes first.
  free_on_worker(std::move(let_go));
}

void App::free_on_worker(SharpPictureRef picture) {
  // The last reference goes with the task, on the preview worker, instead of
  // unmapping the pixels on this thread.
  if (picture) loader->run_on_preview_worker([picture = std::move(picture)]() mutable { picture.reset(); });
}

bool App::preview_settled() const { return drawn_ && settled_gen_ == preview_gen_->load(); }

std::optional<PreviewPlacement> App::drawn_placement() const {
  if (!drawn_) return std::nullopt;
  PreviewView v = drawn_->shown;
  v.pan = pan;
  return drawn_->placement(v);
}

namespace {

// Changes when the rendition file is made again (its source was rewritten).
std::string file_stamp(const fs::path& p) {
  std::error_code ec;
  auto t = fs::last_write_time(p, ec);
  if (ec) return {};
  auto size = fs::file_size(p, ec);
  if (ec) return {};
  return std::to_string(t.time_since_epoch().count()) + "/" + std::to_string(size);
}

}  // namespace

void App::ready(int gen, int tw, int th, const fs::path& src, const std::string& cached_path) {
  // A later render (another selection, a zoom step, a resize) has made this
  // completion obsolete: drop it before any work.
  if (gen != preview_gen_->load()) return;
  try {
    struct Start {
      bool current = false;
      PreviewView view;
      std::optional<PreviewDrawn> drawn;
    };
    auto start = std::make_shared<Start>();
    if (!handover.run([this, gen, tw, th, start] {
          start->current = gen == preview_gen_->load();
          start->view = PreviewView{tw, th, zoom, pan};
          start->drawn = drawn_;
        }))
      return;
    if (!start->current) return;
    const PreviewView view = start->view;

    // The same picture from the same rendition at the same geometry: the
    // drawing on view stays, nothing is decoded or drawn again.
    const std::string stamp = file_stamp(cached_path);
    if (start->drawn && start->drawn->src == src && start->drawn->same_as(cached_path, stamp, view)) {
      handover.run([this, gen, src, cached_path, stamp, view] {
        if (gen != preview_gen_->load() || !drawn_ || drawn_->src != src) return;
        if (!drawn_->same_as(cached_path, stamp, view)) return;
        settled_gen_ = gen;
      });
      return;
    }

    std::string error;
    std::optional<SizePair> basis = rendition_size(cached_path, &error);
    if (!basis) {
      log("render_preview error: " + error);
      return;
    }
    const PreviewPlacement p = place_preview(tw, th, basis->w, basis->h, view.zoom, view.pan.first, view.pan.second);
    const SizePair drawn{p.rw, p.rh};
    PixelRect region{0, 0, p.rw, p.rh};
    std::optional<QImage> image;
    if (!enlarges(p, basis->w, basis->h)) {
      image = load_rendition_resized(
          cached_path, [drawn](SizePair) { return drawn; }, &error);
    } else {
      // More pixels than the rendition holds: only the part in view, from
      // the source where it has them.
      region = view_region(p, tw, th);
      if (!region.empty()) {
        std::string decode_error;
        SharpPictureRef sharp = sharp_.picture_for(src, drawn, *basis, &decode_error);
        // The rendition, enlarged, still shows the picture.
        if (!decode_error.empty()) log("render_preview error: " + decode_error);
        // A decode takes a while: a newer render may have come meanwhile.
        if (gen != preview_gen_->load()) return;
        if (sharp) {
          image = draw_sharp_region(*sharp, drawn, region);
        } else {
          image = draw_rendition_region(cached_path, drawn, region, &error);
        }
      } else {
        image = QImage();
      }
    }
    if (!image) {
      log("render_preview error: " + error);
      return;
    }

    auto picture_image = std::make_shared<QImage>(std::move(*image));
    const bool whole = region == PixelRect{0, 0, p.rw, p.rh};
    handover.run([this, gen, src, cached_path, stamp, view, basis = *basis, region, whole, picture_image] {
      if (gen != preview_gen_->load()) return;
      PreviewDrawn d;
      d.src = src;
      d.basis = basis;
      d.made = view;
      d.shown = view;
      // The corner from the pan of this moment: a drag since the start of
      // this completion is not lost.
      d.shown.pan = pan;
      d.rendition = cached_path;
      d.stamp = stamp;
      d.partial = !whole;
      const PreviewPlacement now = d.placement(d.shown);
      if (region.empty()) {
        // Panned wholly out of the view: nothing of it to show.
        preview_canvas->clear();
        preview_item = 0;
      } else {
        QPixmap picture = QPixmap::fromImage(*picture_image);
        if (picture.isNull()) throw std::runtime_error("cannot make a picture of the rendition");
        if (!whole)
          d.part = QRectF(static_cast<double>(region.x) / now.rw, static_cast<double>(region.y) / now.rh,
                          static_cast<double>(region.w) / now.rw, static_cast<double>(region.h) / now.rh);
        const QRectF target(now.x0 + region.x, now.y0 + region.y, region.w, region.h);
        preview_item = preview_canvas->draw(picture, target);
      }
      drawn_ = std::move(d);
      settled_gen_ = gen;
    });
  } catch (const std::exception& e) {
    log(std::string("render_preview error: ") + e.what());
  }
}

void App::on_drag_start(int x, int y) {
  if (zoom <= 1.0) return;
  drag_start = std::make_pair(x, y);
}

void App::on_drag_move(int x, int y) {
  if (!drag_start || zoom <= 1.0) return;
  int dx = x - drag_start->first;
  int dy = y - drag_start->second;
  pan.first += dx;
  pan.second += dy;
  drag_start = std::make_pair(x, y);
  if (preview_item) preview_canvas->move_item(preview_item, dx, dy);
  if (drawn_) {
    drawn_->shown.pan = pan;
    // A drawing of only the part in view: the part the pan brings in is
    // drawn anew, from the picture held in memory.
    if (drawn_->partial) queue_render();
  }
}

void App::on_drag_end() { drag_start.reset(); }

void App::on_zoom(int direction) {
  zoom = zoom_step(zoom, direction);
  render_preview();
}

void App::open_latest() {
  if (!files.empty()) select_index(0);
}

}  // namespace orvante
