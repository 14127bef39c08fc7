#pragma once

#include <QColor>
#include <QPixmap>
#include <QPoint>
#include <QRectF>
#include <QWidget>

namespace orvante {

// The preview view: a plain background that shows at most one picture item,
// a picture painted into a target rectangle in view pixels (its own size,
// or scaled while it stands in for a drawing still being made). Drawing a
// picture replaces the one before (the view holds the only reference to
// it), so the view can never show two pictures or one that is no longer
// wanted.
class PreviewCanvas : public QWidget {
  Q_OBJECT

 public:
  PreviewCanvas(const QColor& background, QWidget* parent);

  // Shows picture at top_left at its own size; returns the new item's id.
  int draw(const QPixmap& picture, QPoint top_left);
  // Shows picture scaled into target; returns the new item's id.
  int draw(const QPixmap& picture, const QRectF& target);
  // Moves the shown picture to a new target without a new item.
  void set_target(const QRectF& target);
  // Moves the item with that id, if it is still the one shown.
  void move_item(int item, int dx, int dy);
  // Deletes the item and releases its picture.
  void clear();

  bool has_item() const { return item_ != 0; }
  int item() const { return item_; }
  QPoint item_pos() const { return target_.topLeft().toPoint(); }
  QSize item_size() const { return target_.size().toSize(); }
  QRectF item_target() const { return target_; }
  const QPixmap& picture() const { return picture_; }

  // Paint events so far, and those of them that showed no picture.
  int frames_painted() const { return frames_painted_; }
  int bare_frames() const { return bare_frames_; }

 signals:
  void resized();
  void left_pressed(int x, int y);
  void left_dragged(int x, int y);
  void left_released();
  // The pointer over the view, buttons held or not, and its leaving.
  void pointer_moved(int x, int y);
  void pointer_left();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  QColor background_;
  QPixmap picture_;
  QRectF target_;
  int item_ = 0;
  int last_id_ = 0;
  int frames_painted_ = 0;
  int bare_frames_ = 0;
};

}  // namespace orvante
