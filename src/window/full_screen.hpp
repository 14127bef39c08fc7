#pragma once

#include <QBoxLayout>
#include <QPointer>
#include <QWidget>
#include <functional>

class QScreen;

namespace orvante {

// The preview alone on a whole screen: the preview's own view is moved out
// of its pane into this top-level window and back, so that the one preview
// keeps its picture, zoom, pan and the following of new pictures, and no
// second drawing of the selection exists.
class FullScreenPreview : public QWidget {
  Q_OBJECT

 public:
  // on_key: the main window's keys, served here while this window has the
  // keyboard; false for a key that is not one of them.
  explicit FullScreenPreview(std::function<bool(int key)> on_key);

  // Takes `view` from the layout it stands in and shows it on the whole of
  // `screen`.
  void enter(QWidget* view, QScreen* screen);
  // Puts the view back where it stood and hides this window.
  void leave();
  bool showing() const { return view_ != nullptr; }

 signals:
  // The window manager's close request: the view goes back.
  void leave_wanted();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  std::function<bool(int)> on_key_;
  QPointer<QWidget> view_;
  QPointer<QBoxLayout> home_;  // the layout the view came from
  int home_index_ = 0;
  int home_stretch_ = 0;
};

}  // namespace orvante
