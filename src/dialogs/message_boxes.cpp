/*
 * Both kinds of box differ only in icon, title and text; one shared helper sets their lifetime and
 * modality.
 */
#include "dialogs/message_boxes.hpp"

#include <QMessageBox>

namespace orvante {

namespace {

// The returned pointer is good only until the box closes.
QMessageBox* show_box(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text) {
  auto* box = new QMessageBox(icon, title, text, QMessageBox::Ok, parent);
  box->setAttribute(Qt::WA_DeleteOnClose);
  // Without a parent there is no window to block, so the whole application is blocked.
  box->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
  box->show();
  return box;
}

}  // namespace

QMessageBox* show_error_box(QWidget* parent, const QString& lead, const std::string& description) {
  // The description is decoded as UTF-8.
  return show_box(parent, QMessageBox::Critical, "Error", lead + "\n" + QString::fromStdString(description));
}

QMessageBox* show_info_box(QWidget* parent, const QString& text) {
  return show_box(parent, QMessageBox::Information, "Info", text);
}

}  // namespace orvante
