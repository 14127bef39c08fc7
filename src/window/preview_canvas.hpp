#pragma once

#include <QColor>
#include <QPixmap>
#include <QPoint>
#include <QWidget>

namespace orvante {

// The preview view: a plain background that shows at most one picture item,
// placed by its top-left corner in view pixels. Drawing a picture replaces
// the one before (the view holds the only reference to it), so the view can
// never show two pictures or one that is no longer wanted.
class PreviewCanvas : public QWidget {
  Q_OBJECT

 public:
  PreviewCanvas(const QColor& background, QWidget* parent);

  // Shows picture at top_left; returns the new item's id.
  int draw(const QPixmap& picture, QPoint top_left);
  // Moves the item with that id, if it is still the one shown.
  void move_item(int item, int dx, int dy);
  // Deletes the item and releases its picture.
  void clear();

  bool has_item() const { return item_ != 0; }
  int item() const { return item_; }
  QPoint item_pos() const { return pos_; }
  QSize item_size() const { return picture_.size(); }
  const QPixmap& picture() const { return picture_; }

 signals:
  void resized();
  void left_pressed(int x, int y);
  void left_dragged(int x, int y);
  void left_released();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QColor background_;
  QPixmap picture_;
  QPoint pos_;
  int item_ = 0;
  int last_id_ = 0;
};

}  // namespace orvante
