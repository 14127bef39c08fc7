#pragma once

// Finding the message box an action showed, checking it and closing it: the
// boxes never block, so a test looks at the one on screen.

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QWidget>
#include <string>

namespace orvante::test {

// The visible message box with this title, if any.
inline QMessageBox* shown_box(const QString& title) {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    auto* box = qobject_cast<QMessageBox*>(w);
    if (box && box->isVisible() && box->windowTitle() == title) return box;
  }
  return nullptr;
}

inline int shown_box_count() {
  int n = 0;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    auto* box = qobject_cast<QMessageBox*>(w);
    if (box && box->isVisible()) ++n;
  }
  return n;
}

// Closes the box; it deletes itself.
inline void close_box(QMessageBox* box) {
  QPointer<QMessageBox> guard(box);
  box->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Closes every visible message box, so a failed test leaves none behind.
inline void close_all_boxes() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) box->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The shown box's text split at its first line break: the lead and the rest.
struct BoxText {
  QString lead;
  QString detail;
};
inline BoxText box_text(const QMessageBox* box) {
  const QString text = box->text();
  const qsizetype cut = text.indexOf('\n');
  if (cut < 0) return {text, {}};
  return {text.left(cut), text.mid(cut + 1)};
}

}  // namespace orvante::test
