#include "window/preview_canvas.hpp"

#include <QMouseEvent>
#include <QPainter>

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
}

int PreviewCanvas::draw(const QPixmap& picture, QPoint top_left) {
  picture_ = picture;
  pos_ = top_left;
  item_ = ++last_id_;
  update();
  return item_;
}

void PreviewCanvas::move_item(int item, int dx, int dy) {
  if (item == 0 || item != item_) return;
  pos_ += QPoint(dx, dy);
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
  if (item_ != 0 && !picture_.isNull()) painter.drawPixmap(pos_, picture_);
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
  if (event->buttons() & Qt::LeftButton) {
    QPoint p = event->position().toPoint();
    emit left_dragged(p.x(), p.y());
  }
  QWidget::mouseMoveEvent(event);
}

void PreviewCanvas::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) emit left_released();
  QWidget::mouseReleaseEvent(event);
}

}  // namespace orvante
