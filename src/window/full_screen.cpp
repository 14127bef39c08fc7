/*
 * Moves a view between its home layout and this window. enter notes the layout, index and stretch
 * that leave needs to put it back; view_ marks the window as in use, so a second enter or a leave
 * without one does nothing. Keys are offered to on_key first.
 */
#include "window/full_screen.hpp"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QScreen>
#include <QVBoxLayout>

namespace orvante {

FullScreenPreview::FullScreenPreview(std::function<bool(int)> on_key) : on_key_(std::move(on_key)) {
  setObjectName("full_screen_preview");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
}

void FullScreenPreview::enter(QWidget* view, QScreen* screen) {
  if (view_ || !view) return;
  home_ = view->parentWidget() ? qobject_cast<QBoxLayout*>(view->parentWidget()->layout()) : nullptr;
  if (home_) {
    // Read before addWidget below, which takes the view out of this layout.
    home_index_ = home_->indexOf(view);
    home_stretch_ = home_index_ >= 0 ? home_->stretch(home_index_) : 0;
  }
  view_ = view;
  layout()->addWidget(view);
  view->show();
  if (screen) {
    // Placed on the wanted screen first, because showFullScreen fills the screen the window is on.
    setScreen(screen);
    setGeometry(screen->geometry());
  }
  showFullScreen();
  raise();
  activateWindow();
}

void FullScreenPreview::leave() {
  if (!view_) return;
  QWidget* view = view_;
  view_ = nullptr;
  layout()->removeWidget(view);
  // Null when the view had no box layout or that layout is gone; the view then becomes a window of
  // its own.
  if (home_)
    home_->insertWidget(home_index_, view, home_stretch_);
  else
    view->setParent(nullptr);
  view->show();
  hide();
}

void FullScreenPreview::keyPressEvent(QKeyEvent* event) {
  if (on_key_ && on_key_(event->key())) {
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

void FullScreenPreview::closeEvent(QCloseEvent* event) {
  // Refused, so the window does not close with the view still inside; leave does the hiding.
  event->ignore();
  emit leave_wanted();
}

}  // namespace orvante
