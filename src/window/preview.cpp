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
  connect(preview_canvas, &PreviewCanvas::resized, this, [this] {
    if (render_queued_) return;
    render_queued_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
          render_queued_ = false;
          render_preview();
        },
        Qt::QueuedConnection);
  });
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
  if (idx + 1LL >= 0 && idx + 1LL < n) loader->request_preview(files[idx + 1], w, h);
  if (idx - 1LL >= 0 && idx - 1LL < n) loader->request_preview(files[idx - 1], w, h);
  refresh_status();
}

std::pair<int, int> App::preview_size() {
  if (!preview_canvas) return {100, 100};
  return {read_ahead_side(preview_canvas->width()), read_ahead_side(preview_canvas->height())};
}

void App::render_preview() {
  preview_canvas->clear();
  preview_item = 0;
  // Every completion still on its way belongs to an earlier render now.
  int gen = preview_gen_.fetch_add(1) + 1;

  if (!selected_index || files.empty() || *selected_index < 0 ||
      *selected_index >= static_cast<int>(files.size()))
    return;

  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  int tw = std::max(1, preview_canvas->width());
  int th = std::max(1, preview_canvas->height());
  if (tw < 50 || th < 50) {
    QTimer::singleShot(50, this, [this] { render_preview(); });
    return;
  }
  // The view is the coordinate system: item positions are view pixels from
  // its top-left corner, so there is no scroll region to set.
  loader->request_preview(files[*selected_index], tw, th,
                          [this, gen, tw, th](const fs::path& src, const std::string& cached_path) {
                            ready(gen, tw, th, src, cached_path);
                          });
}

void App::ready(int gen, int tw, int th, const fs::path& src, const std::string& cached_path) {
  (void)src;
  // A later render (another selection, a zoom step, a resize) has made this
  // completion obsolete: drop it before any work.
  if (gen != preview_gen_.load()) return;
  try {
    struct Start {
      bool current = false;
      double zoom = 1.0;
    };
    auto start = std::make_shared<Start>();
    if (!handover.run([this, gen, start] {
          start->current = gen == preview_gen_.load();
          start->zoom = zoom;
        }))
      return;
    if (!start->current) return;

    const double z = start->zoom;
    std::string error;
    std::optional<QImage> resized = load_rendition_resized(
        cached_path,
        [tw, th, z](SizePair rendition) {
          PreviewPlacement p = preview_drawn_size(tw, th, rendition.w, rendition.h, z);
          return SizePair{p.rw, p.rh};
        },
        &error);
    if (!resized) {
      log("render_preview error: " + error);
      return;
    }

    auto image = std::make_shared<QImage>(std::move(*resized));
    handover.run([this, gen, tw, th, image] {
      if (gen != preview_gen_.load()) return;
      QPixmap picture = QPixmap::fromImage(*image);
      if (picture.isNull()) throw std::runtime_error("cannot make a picture of the rendition");
      // The corner from the pan of this moment: a drag since the start of
      // this completion is not lost.
      int x0 = centred_offset(tw, picture.width()) + pan.first;
      int y0 = centred_offset(th, picture.height()) + pan.second;
      preview_item = preview_canvas->draw(picture, QPoint(x0, y0));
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
