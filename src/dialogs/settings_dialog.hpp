#pragma once

#include <QDialog>
#include <QString>
#include <functional>

#include "settings/settings_record.hpp"

class QGridLayout;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;

namespace orvante {

// The modal dialog that edits the watch folders and the four numbers. Built
// anew from the settings record each time it opens; Save hands an edited copy
// out through `saved`, Cancel and the close control change nothing. It binds
// no keys: no default button, and Escape does not close it.
class Settings : public QDialog {
  Q_OBJECT

 public:
  // Shows `cfg`, the settings record as it stands at the opening. Nothing
  // writes the record while the dialog holds the input grab, so the copy that
  // Save edits is the record as it stands at Save.
  Settings(Record cfg, QWidget* parent);

  void add_folder();
  void del_folder();
  void browse_folder();
  void save();
  void cancel();

  QListWidget* lb = nullptr;
  QSpinBox* var_lastn = nullptr;
  QSpinBox* var_ref = nullptr;
  QSpinBox* var_qt = nullptr;
  QSpinBox* var_qp = nullptr;
  QPlainTextEdit* help_text = nullptr;
  QPlainTextEdit* licence_area = nullptr;
  QPushButton* btn_add = nullptr;
  QPushButton* btn_remove = nullptr;
  QPushButton* btn_browse = nullptr;
  QPushButton* btn_cancel = nullptr;
  QPushButton* btn_save = nullptr;

  // The folder picker behind "Add…": returns the chosen folder, or an empty
  // text when the user cancels. Tests put their own in its place.
  std::function<QString(QWidget* parent)> pick_folder;

 signals:
  // Save: the record the dialog was given, with the folder list and the four
  // numbers as edited; every other key as it was.
  void saved(const Record& new_cfg);

 public slots:
  // Escape's and the close control's way out: the same as "Cancel".
  void reject() override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QSpinBox* add_spin(const QString& label, int value, int low, int high);
  Record cfg_;
  QGridLayout* grid_ = nullptr;
  int next_row_ = 0;
};

}  // namespace orvante
