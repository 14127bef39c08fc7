#include "dialogs/number_box.hpp"

#include <QCoreApplication>
#include <QFocusEvent>
#include <QLineEdit>

namespace orvante {

namespace {

bool reads_as_number(const QString& text) {
  const QString s = text.trimmed();
  int i = (!s.isEmpty() && (s[0] == '+' || s[0] == '-')) ? 1 : 0;
  if (i >= s.size()) return false;
  for (; i < s.size(); ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

}  // namespace

void NumberBox::focusOutEvent(QFocusEvent* event) {
  if (reads_as_number(cleanText())) {
    QSpinBox::focusOutEvent(event);
    return;
  }
  // The spin box's own handling would put its nearest value in the text:
  // only the line edit learns that the focus left.
  QCoreApplication::sendEvent(lineEdit(), event);
  update();
}

}  // namespace orvante
