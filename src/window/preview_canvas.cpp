#include "window/preview_canvas.hpp"

#include <QMouseEvent>
#include <QPainter>
#include <cmath>

namespace orvante {

PreviewCanvas::PreviewCanvas(const QColor& background, QWidget* parent) : QWidget(parent), background_(background) {
  setObjectName("preview_canvas");
  setCursor(Qt::ArrowCursor);
  // Like a canvas, the view takes no focus from clicks or Tab, and so draws
  // no focus ring; the main window's keys act on it wherever the focus is.
  setFocusPolicy(Qt::NoFocus);
  setAttribute(Qt::WA_OpaquePaintEvent);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  // Shrinking the window below a picture's size must stay possible.
  setMinimumSize(0, 0);
  // Every move, for the pixel values under the pointer.
  setMouseTracking(true);
}

int PreviewCanvas::draw(const QPixmap& picture, QPoint top_left) {
  return draw(picture, QRectF(QPointF(top_left), QSizeF(picture.size())));
}

int PreviewCanvas::draw(const QPixmap& picture, const QRectF& target) {
  picture_ = picture;
  target_ = target;
  item_ = ++last_id_;
  update();
  return item_;
}

void PreviewCanvas::set_target(const QRectF& target) {
  if (item_ == 0 || target == target_) return;
  target_ = target;
  update();
}

void PreviewCanvas::move_item(int item, int dx, int dy) {
  if (item == 0 || item != item_) return;
  target_.translate(dx, dy);
  update();
}

void PreviewCanvas::clear() {
  if (item_ == 0 && picture_.isNull()) return;
  picture_ = QPixmap();
  item_ = 0;
  update();
}

void PreviewCanvas::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.fillRect(event->rect(), background_);
  ++frames_painted_;
  if (item_ == 0 || picture_.isNull()) {
    ++bare_frames_;
    return;
  }
  const QSizeF gap = target_.size() - QSizeF(picture_.size());
  if (std::abs(gap.width()) < 0.01 && std::abs(gap.height()) < 0.01) {
    painter.drawPixmap(target_.topLeft().toPoint(), picture_);
  } else {
    // A stand-in scaled to the geometry of the drawing being made.
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(target_, picture_, QRectF(picture_.rect()));
  }
}

void PreviewCanvas::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  emit resized();
}

void PreviewCanvas::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    QPoint p = event->position().toPoint();
    emit left_pressed(p.x(), p.y());
  }
  QWidget::mousePressEvent(event);
}

void PreviewCanvas::mouseMoveEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  if (event->buttons() & Qt::LeftButton) emit left_dragged(p.x(), p.y());
  emit pointer_moved(p.x(), p.y());
  QWidget::mouseMoveEvent(event);
}

void PreviewCanvas::leaveEvent(QEvent* event) {
  emit pointer_left();
  QWidget::leaveEvent(event);
}

void PreviewCanvas::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) emit left_released();
  QWidget::mouseReleaseEvent(event);
}

}  // namespace orvante
