// The right pane: the preview drawing with its fit, zoom and pan, and the
// worker step that draws a rendition into it.
#include "window/preview_pane.hpp"

#include <QApplication>
#include <QCoreApplication>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <memory>
#include <stdexcept>
#include <utility>

#include "base/utf8.hpp"
#include "pipeline/picture_info.hpp"
#include "pipeline/rendition_image.hpp"
#include "window/histogram_overlay.hpp"
#include "window/pixel_readout.hpp"
#include "window/preview_canvas.hpp"
#include "window/preview_geometry.hpp"

namespace orvante {

namespace {

bool inside(const QWidget* outer, const QObject* o) {
  if (!outer || !o || !o->isWidgetType()) return false;
  auto* w = static_cast<const QWidget*>(o);
  return w == outer || outer->isAncestorOf(w);
}

// Changes when the rendition file is made again (its source was rewritten).
std::string file_stamp(const fs::path& p) {
  std::error_code ec;
  auto t = fs::last_write_time(p, ec);
  if (ec) return {};
  auto size = fs::file_size(p, ec);
  if (ec) return {};
  return std::to_string(t.time_since_epoch().count()) + "/" + std::to_string(size);
}

// The clipping overlay made at the rendition's size, laid over the part
// `region` of the picture drawn at `drawn`, one overlay pixel to a cell.
QImage with_clipping(QImage image, const QImage& clip, SizePair drawn, const PixelRect& region) {
  if (clip.isNull() || drawn.w < 1 || drawn.h < 1) return image;
  image = image.convertToFormat(QImage::Format_RGB32);
  const double sx = static_cast<double>(clip.width()) / drawn.w, sy = static_cast<double>(clip.height()) / drawn.h;
  QPainter p(&image);
  p.setRenderHint(QPainter::SmoothPixmapTransform, false);
  p.drawImage(QRectF(0, 0, region.w, region.h), clip,
              QRectF(region.x * sx, region.y * sy, region.w * sx, region.h * sy));
  return image;
}

}  // namespace

PreviewPane::PreviewPane(QFrame* pane, const QColor& bg, const QColor& fg, ImageLoader& loader,
                         std::function<void()> render_wanted)
    : QObject(pane), loader_(loader), inbox_(new UiInbox(this)), render_wanted_(std::move(render_wanted)) {
  auto* layout = new QVBoxLayout(pane);
  layout->setContentsMargins(0, 0, 0, 0);  // the pane's ring insets the contents by itself
  layout->setSpacing(0);
  preview_canvas_ = new PreviewCanvas(bg, pane);
  layout->addWidget(preview_canvas_, 1);

  // A layout of its own keeps the text over the whole view at every size.
  auto* over = new QVBoxLayout(preview_canvas_);
  over->setContentsMargins(24, 24, 24, 24);
  message_ = new QLabel(preview_canvas_);
  message_->setObjectName("preview_message");
  message_->setTextFormat(Qt::PlainText);
  message_->setAlignment(Qt::AlignCenter);
  message_->setWordWrap(true);
  message_->setStyleSheet(
      QString("#preview_message { color: %1; background: transparent; font-size: 11pt; }").arg(fg.name()));
  // Presses and the wheel go on to the canvas beneath.
  message_->setAttribute(Qt::WA_TransparentForMouseEvents);
  message_->hide();
  over->addWidget(message_);

  histogram_ = new HistogramOverlay(preview_canvas_);

  // A burst of size changes (a window being dragged larger) gives one render
  // at the size reached, once the resize events of this turn are done.
  connect(preview_canvas_, &PreviewCanvas::resized, this, [this] {
    histogram_->place(preview_canvas_->size());
    queue_render();
  });
  connect(preview_canvas_, &PreviewCanvas::left_pressed, this, [this](int x, int y) { on_drag_start(x, y); });
  connect(preview_canvas_, &PreviewCanvas::left_dragged, this, [this](int x, int y) { on_drag_move(x, y); });
  connect(preview_canvas_, &PreviewCanvas::left_released, this, [this] { on_drag_end(); });
  connect(preview_canvas_, &PreviewCanvas::pointer_moved, this, [this](int x, int y) {
    pointer_ = std::make_pair(x, y);
    ask_values_if_pointed();
    update_readout();
  });
  connect(preview_canvas_, &PreviewCanvas::pointer_left, this, [this] {
    pointer_.reset();
    update_readout();
  });
}

// Before the members go: a step posted meanwhile is dropped.
PreviewPane::~PreviewPane() { inbox_->close(); }

std::pair<int, int> PreviewPane::preview_size() const {
  return {read_ahead_side(preview_canvas_->width()), read_ahead_side(preview_canvas_->height())};
}

void PreviewPane::set_clipping(bool on) {
  clipping_ = on;
  loader_.set_picture_info_wanted(clipping_ || histogram_on_);
  render_wanted_();
}

void PreviewPane::set_histogram(bool on) {
  histogram_on_ = on;
  loader_.set_picture_info_wanted(clipping_ || histogram_on_);
  update_histogram();
  // A picture drawn without statistics gets them with its next render.
  if (on && !shown_info()) render_wanted_();
}

std::shared_ptr<const PictureInfo> PreviewPane::shown_info() const {
  if (!drawn_ || drawn_->rendition.empty()) return nullptr;
  return loader_.picture_info(drawn_->rendition);
}

void PreviewPane::update_histogram() {
  std::shared_ptr<const PictureInfo> info = histogram_on_ ? shown_info() : nullptr;
  histogram_->setVisible(info != nullptr);
  histogram_->set_info(std::move(info));
  histogram_->place(preview_canvas_->size());
  histogram_->raise();
}

bool PreviewPane::has_focus() const { return inside(preview_canvas_, QApplication::focusWidget()); }

void PreviewPane::reset_view() {
  zoom_ = 1.0;
  pan_ = {0, 0};
  anchor_.reset();
}

void PreviewPane::carry_view_to(const fs::path& src) {
  // A carry still waiting for its drawing goes on to the next picture from
  // the same centre: the pan in force is still the one it was taken at.
  if (anchor_) {
    if (src == anchor_->from)
      anchor_.reset();
    else
      anchor_->to = src;
    return;
  }
  const std::optional<PreviewPlacement> p = drawn_placement();
  if (!p || drawn_->src == src) return;
  anchor_ = Anchor{drawn_->src, src, centre_fraction(drawn_->shown.tw, p->x0, p->rw),
                   centre_fraction(drawn_->shown.th, p->y0, p->rh)};
}

namespace {

// The size of src upright, {0, 0} when its header cannot be read: the
// fraction of the side is kept then.
SizePair source_size_or_none(const fs::path& src) {
  try {
    return source_upright_size(src);
  } catch (const std::exception&) {
    return {0, 0};
  }
}

}  // namespace

void PreviewPane::clear_preview() {
  preview_canvas_->clear();
  preview_item_ = 0;
  drawn_.reset();
  update_message();
  update_readout();
}

void PreviewPane::set_saturation_level(std::optional<double> level) {
  saturation_ = level;
  update_readout();
}

void PreviewPane::ask_values_if_pointed() {
  // Only while the pointer is over the view: a picture nobody points at
  // costs no full decode and holds no memory beyond today's.
  if (pointer_ && !values_asked_ && !values_src_.empty()) want_values(values_src_);
}

void PreviewPane::want_values(const fs::path& src) {
  values_asked_ = true;
  const int gen = values_gen_.raise();
  const WorkerBoundary boundary(*inbox_, values_gen_, gen, "pixel values error: ");
  // Behind every preview: the values wait until the pictures are drawn.
  loader_.run_on_preview_worker_last([boundary, pane = this, sharp = sharp_, src, gen] {
    boundary.cross([&]() -> std::optional<std::function<void()>> {
      // A task, not a completion: the close waits for none of it, whatever
      // share the source is on.
      std::string error;
      SharpPictureRef picture = sharp->every_pixel_of(src, &error);
      if (!error.empty()) log("pixel values error: " + error);
      // Applied only while the inbox, and with it the pane, stands.
      return [pane, gen, picture] { pane->take_values(gen, picture); };
    });
  });
}

void PreviewPane::drop_values() {
  values_gen_.raise();
  values_asked_ = false;
  values_src_.clear();
  values_stamp_.clear();
  values_failed_ = false;
  free_on_worker(std::exchange(values_, nullptr));
}

void PreviewPane::take_values(int gen, SharpPictureRef picture) {
  if (!values_gen_.is_current(gen)) return;
  values_ = std::move(picture);
  values_failed_ = !values_;
  update_readout();
}

void PreviewPane::update_readout() {
  QString text;
  // Only over a finished drawing of the picture the values are of: a
  // stand-in's geometry is the thumbnail's.
  if (pointer_ && drawn_ && !drawn_->rendition.empty() && drawn_->src == values_src_ && !values_failed_) {
    const PreviewPlacement p = *drawn_placement();
    if (values_) {
      if (auto at = source_pixel_at(p, sharp_size(*values_), pointer_->first, pointer_->second))
        if (std::optional<SharpPixel> pixel = sharp_pixel(*values_, at->first, at->second))
          text = readout_text(at->first, at->second, *pixel, saturation_);
    } else if (source_pixel_at(p, drawn_->basis, pointer_->first, pointer_->second)) {
      text = QStringLiteral("\u2026");
    }
  }
  if (text == readout_) return;
  readout_ = text;
  emit readout_changed();
}

void PreviewPane::set_hint(const QString& hint) {
  if (hint == hint_) return;
  hint_ = hint;
  update_message();
}

std::optional<QString> PreviewPane::shown_failure(const fs::path& src) const {
  if (!failure_ || failure_->src != src) return std::nullopt;
  return failure_->reason;
}

QString PreviewPane::message_text() const { return message_->isVisible() ? message_->text() : QString(); }

void PreviewPane::update_message() {
  QString text;
  if (failure_)
    text = QString("%1 cannot be shown:\n%2")
               .arg(QString::fromStdString(utf8_path(failure_->src.filename())), failure_->reason);
  else if (!drawn_)
    text = hint_;
  message_->setText(text);
  message_->setVisible(!text.isEmpty());
}

void PreviewPane::show_failure(int gen, const fs::path& src, const std::string& reason) {
  if (!gen_.is_current(gen)) return;
  failure_ = Shown{src, QString::fromStdString(reason)};
  preview_canvas_->clear();
  preview_item_ = 0;
  drawn_.reset();
  settled_gen_ = gen;
  update_message();
  update_readout();
  emit failure_shown();
}

FailureCallback PreviewPane::failed(int gen) {
  const WorkerBoundary boundary(*inbox_, gen_, gen, "render_preview error: ");
  return [boundary, pane = this, gen](const fs::path& src, const std::string& reason) {
    boundary.cross([&]() -> std::optional<std::function<void()>> {
      return [pane, gen, src, reason] { pane->show_failure(gen, src, reason); };
    });
  };
}

void PreviewPane::queue_render() {
  if (render_queued_) return;
  render_queued_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        render_queued_ = false;
        render_wanted_();
      },
      Qt::QueuedConnection);
}

void PreviewPane::show_stand_in(const fs::path& src, const PreviewView& view,
                                const std::function<QPixmap()>& thumbnail) {
  // The drawing of this picture, moved and scaled to the new geometry:
  // unchanged when the geometry is the same.
  if (drawn_ && drawn_->src == src && preview_canvas_->has_item()) {
    preview_canvas_->set_target(drawn_->target(view));
    drawn_->shown = view;
    update_readout();
    return;
  }
  // Another picture: its thumbnail, enlarged to the fit at once. Anything
  // else would show a picture that is not the selected one.
  QPixmap thumb = thumbnail();
  if (thumb.isNull()) {
    clear_preview();
    return;
  }
  PreviewDrawn d;
  d.src = src;
  d.basis = {thumb.width(), thumb.height()};
  d.shown = view;
  preview_item_ = preview_canvas_->draw(thumb, d.target(view));
  drawn_ = std::move(d);
  update_message();
  update_readout();
}

void PreviewPane::render(const std::optional<fs::path>& src, const std::function<QPixmap()>& thumbnail) {
  // Every completion still on its way belongs to an earlier render now.
  const int gen = gen_.raise();
  // A failure stays shown while its picture is the one asked for again.
  if (failure_ && (!src || failure_->src != *src)) failure_.reset();
  if (!src) {
    drop_values();
    clear_preview();
    free_on_worker(sharp_->release());
    return;
  }

  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  int tw = std::max(1, preview_canvas_->width());
  int th = std::max(1, preview_canvas_->height());
  if (tw < 50 || th < 50) {
    clear_preview();
    QTimer::singleShot(50, this, [this] { render_wanted_(); });
    return;
  }
  if (*src != page_of_) {
    page_ = 0;
    page_of_ = *src;
  }
  SharpPictureRef let_go = sharp_->want(*src);
  show_stand_in(*src, PreviewView{tw, th, zoom_, pan_}, thumbnail);
  // The view is the coordinate system: item positions are view pixels from
  // its top-left corner, so there is no scroll region to set.
  // The size its completion draws a rendition of the whole picture at: its
  // drawing is made while the rendition is encoded.
  DrawnSize drawn = [tw, th, zoom = zoom_](SizePair basis) -> std::optional<SizePair> {
    const PreviewPlacement p = preview_drawn_size(tw, th, basis.w, basis.h, zoom);
    if (enlarges(p, basis.w, basis.h)) return std::nullopt;
    return SizePair{p.rw, p.rh};
  };
  loader_.request_preview_if(*src, tw, th, ready(gen, tw, th, page_),
                             // The test runs on a worker, maybe after this pane is gone (a
                             // loader caught in a share is let go, not joined): it holds the
                             // count itself.
                             gen_.still(gen), failed(gen), page_, PreviewFor::shown, std::move(drawn));
  // After the new picture's own request: its preview comes first.
  free_on_worker(std::move(let_go));
  if (values_src_ != *src) {
    drop_values();
    values_src_ = *src;
    ask_values_if_pointed();
    update_readout();
  }
}

void PreviewPane::free_on_worker(SharpPictureRef picture) {
  // The last reference goes with the task, on the preview worker, instead of
  // unmapping the pixels on this thread.
  if (picture) loader_.run_on_preview_worker([picture = std::move(picture)]() mutable { picture.reset(); });
}

bool PreviewPane::settled() const { return drawn_ && settled_gen_ == gen_.current() && !render_queued_; }

std::optional<PreviewPlacement> PreviewPane::drawn_placement() const {
  if (!drawn_) return std::nullopt;
  PreviewView v = drawn_->shown;
  v.pan = pan_;
  return drawn_->placement(v);
}

void PreviewPane::show_page(int page) {
  page_ = page;
  render_wanted_();
}

CompletionCallback PreviewPane::ready(int gen, int tw, int th, int page) {
  // Everything the worker's part uses is copied in: the pane is reached only
  // in the UI steps, and only while it exists.
  const WorkerBoundary boundary(*inbox_, gen_, gen, "render_preview error: ");
  // The anchor is the one carried to the picture the completion is of.
  Seen seen{PreviewView{tw, th, zoom_, pan_}, drawn_, anchor_, clipping_};
  return [boundary, pane = this, sharp = sharp_, loader = &loader_, gen, tw, th, page, seen = std::move(seen)](
             const fs::path& src, const std::string& cached_path) {
    boundary.cross([&, seen]() mutable -> std::optional<std::function<void()>> {
      if (seen.anchor && seen.anchor->to != src) seen.anchor.reset();
      PreviewView view = seen.view;
      // The same picture from the same rendition at the same geometry:
      // the drawing on view stays, nothing is decoded or drawn again.
      const std::string stamp = file_stamp(cached_path);
      if (seen.drawn && seen.drawn->src == src && seen.drawn->same_as(cached_path, stamp, view) &&
          seen.drawn->clipped == seen.clip) {
        return [pane, gen, src, cached_path, stamp, view] { pane->settle_if_same(gen, src, cached_path, stamp, view); };
      }

      const Result<SizePair> basis = rendition_size(cached_path);
      if (basis.failed()) {
        log("render_preview error: " + basis.error());
        return std::nullopt;
      }
      std::optional<std::pair<int, int>> anchored;
      if (seen.anchor) {
        // Nothing to pan at the fit or below: the picture stays centred.
        std::pair<int, int> pan{0, 0};
        if (view.zoom > 1.0) {
          SizePair from, to;
          if (!ImageLoader::outside_callback_gate([&] {
                from = source_size_or_none(seen.anchor->from);
                to = source_size_or_none(src);
              }))
            return std::nullopt;
          const PreviewPlacement fitted = preview_drawn_size(tw, th, basis->w, basis->h, view.zoom);
          pan = {pan_for_centre(tw, fitted.rw, carried_fraction(seen.anchor->fx, from.w, to.w)),
                 pan_for_centre(th, fitted.rh, carried_fraction(seen.anchor->fy, from.h, to.h))};
        }
        view.pan = pan;
        anchored = pan;
      }
      const PreviewPlacement p = place_preview(tw, th, basis->w, basis->h, view.zoom, view.pan.first, view.pan.second);
      const SizePair drawn{p.rw, p.rh};
      PixelRect region{0, 0, p.rw, p.rh};
      Result<QImage> image = QImage();
      if (!enlarges(p, basis->w, basis->h)) {
        image = load_rendition_resized(
            cached_path, [drawn](SizePair) { return drawn; }, preview_resize_threads());
      } else {
        // More pixels than the rendition holds: only the part in view,
        // from the source where it has them.
        region = view_region(p, tw, th);
        // The sharp source is drawn at 8 bits as its type scales it: a
        // picture mapped through a display range is enlarged from its
        // rendition instead, so that a zoom shows the same range.
        if (!region.empty() && loader->rendition_mapped(cached_path)) {
          image = draw_rendition_region(cached_path, drawn, region);
        } else if (!region.empty()) {
          std::string decode_error;
          SharpPictureRef picture;
          // The source may lie on a share that stops answering: the close
          // does not wait for this read.
          // The zoom's decoded source is the first page's; a later
          // page is drawn from its own rendition.
          if (page == 0 && !ImageLoader::outside_callback_gate(
                               [&] { picture = sharp->picture_for(src, drawn, *basis, &decode_error, region); }))
            return std::nullopt;
          // The rendition, enlarged, still shows the picture.
          if (!decode_error.empty()) log("render_preview error: " + decode_error);
          // A decode takes a while: a newer render may have come meanwhile.
          if (!boundary.current()) return std::nullopt;
          if (picture) {
            image = draw_sharp_region(*picture, drawn, region);
          } else {
            image = draw_rendition_region(cached_path, drawn, region);
          }
        }
      }
      if (image.failed()) {
        log("render_preview error: " + image.error());
        return std::nullopt;
      }
      bool clipped = false;
      if (seen.clip && !region.empty()) {
        if (std::shared_ptr<const PictureInfo> info = loader->picture_info(cached_path)) {
          *image = with_clipping(std::move(*image), info->clip, drawn, region);
          clipped = true;
        }
      }
      PreviewDrawn d;
      d.src = src;
      d.basis = *basis;
      d.clipped = clipped;
      d.made = view;
      d.shown = view;
      d.rendition = cached_path;
      d.stamp = stamp;
      d.partial = region != PixelRect{0, 0, p.rw, p.rh};
      auto picture_image = std::make_shared<QImage>(std::move(*image));
      return [pane, gen, d = std::move(d), region, picture_image, anchored]() mutable {
        pane->show_drawing(gen, std::move(d), region, *picture_image, anchored);
      };
    });
  };
}

void PreviewPane::settle_if_same(int gen, const fs::path& src, const std::string& cached_path, const std::string& stamp,
                                 const PreviewView& view) {
  if (!gen_.is_current(gen) || !drawn_ || drawn_->src != src) return;
  if (!drawn_->same_as(cached_path, stamp, view)) return;
  settled_gen_ = gen;
  // The statistics may have come with this render.
  update_histogram();
  emit drawing_shown();
}

void PreviewPane::show_drawing(int gen, PreviewDrawn d, const PixelRect& region, const QImage& image,
                               std::optional<std::pair<int, int>> anchored) {
  if (anchored && anchor_ && anchor_->to == d.src) {
    pan_ = *anchored;
    anchor_.reset();
  }
  // The corner from the pan of this moment: a drag since the start of this
  // completion is not lost.
  d.shown.pan = pan_;
  const PreviewPlacement now = d.placement(d.shown);
  if (region.empty()) {
    // Panned wholly out of the view: nothing of it to show.
    preview_canvas_->clear();
    preview_item_ = 0;
  } else {
    QPixmap picture = QPixmap::fromImage(image);
    if (picture.isNull()) throw std::runtime_error("cannot make a picture of the rendition");
    if (d.partial)
      d.part = QRectF(static_cast<double>(region.x) / now.rw, static_cast<double>(region.y) / now.rh,
                      static_cast<double>(region.w) / now.rw, static_cast<double>(region.h) / now.rh);
    const QRectF target(now.x0 + region.x, now.y0 + region.y, region.w, region.h);
    preview_item_ = preview_canvas_->draw(picture, target);
  }
  // The file rewritten under its name: the values held are of its old
  // pixels.
  if (d.src == values_src_ && !d.stamp.empty() && d.stamp != values_stamp_) {
    if (!values_stamp_.empty()) {
      const fs::path src = values_src_;
      drop_values();
      values_src_ = src;
      ask_values_if_pointed();
    }
    values_stamp_ = d.stamp;
  }
  // Dragged since the request: the part made covers the view of then, and
  // the part the pan brought in is drawn anew.
  const bool moved = d.partial && d.made.pan != pan_;
  drawn_ = std::move(d);
  settled_gen_ = gen;
  if (moved) queue_render();
  failure_.reset();
  update_message();
  update_histogram();
  emit drawing_shown();
  update_readout();
}

void PreviewPane::on_drag_start(int x, int y) {
  if (zoom_ <= 1.0) return;
  drag_start_ = std::make_pair(x, y);
}

void PreviewPane::on_drag_move(int x, int y) {
  if (!drag_start_ || zoom_ <= 1.0) return;
  int dx = x - drag_start_->first;
  int dy = y - drag_start_->second;
  if (dx == 0 && dy == 0) return;
  pan_.first += dx;
  pan_.second += dy;
  drag_start_ = std::make_pair(x, y);
  // The user's own pan wins over a carried view still on its way.
  anchor_.reset();
  emit view_moved();
  if (preview_item_) preview_canvas_->move_item(preview_item_, dx, dy);
  if (drawn_) {
    drawn_->shown.pan = pan_;
    update_readout();
    // A drawing of only the part in view: the part the pan brings in is
    // drawn anew, from the picture held in memory.
    if (drawn_->partial) queue_render();
  }
}

void PreviewPane::on_drag_end() { drag_start_.reset(); }

void PreviewPane::on_zoom(int steps) {
  // One drawing for all the steps of one turn; past 45 steps the zoom is held
  // at its end anyway.
  for (int i = 0; i < std::min(std::abs(steps), 45); ++i) zoom_ = zoom_step(zoom_, steps);
  render_wanted_();
  emit view_moved();
}

void PreviewPane::on_wheel(const QObject* watched, const QWheelEvent* event) {
  if (!inside(preview_canvas_, watched)) return;
  // A turn without a vertical part (a tilt, a touchpad's phase event) is no
  // zoom step.
  if (const int steps = wheel_steps_.add(event->angleDelta().y()); steps != 0) on_zoom(steps);
}

}  // namespace orvante
