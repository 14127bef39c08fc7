#pragma once

#include <QString>
#include <string>

class QMessageBox;
class QWidget;

namespace orvante {

// The boxes of actions the user started. They are modal over `parent`'s
// window but shown without a nested event loop, so the caller goes on at
// once; each box deletes itself when closed.
QMessageBox* show_error_box(QWidget* parent, const QString& lead, const std::string& description);
QMessageBox* show_info_box(QWidget* parent, const QString& text);

}  // namespace orvante
