#include "dialogs/settings_dialog.hpp"

#include <QFileDialog>
#include <QFont>
#include <QFontMetrics>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>
#include <optional>

#include "base/utf8.hpp"
#include "dialogs/licence_text.hpp"
#include "dialogs/message_boxes.hpp"
#include "dialogs/number_box.hpp"
#include "settings/app_constants.hpp"
#include "settings/app_paths.hpp"
#include "settings/keys.hpp"
#include "settings/record_values.hpp"
#include "shell/shell_layer.hpp"

namespace orvante {

namespace {

// Each line ends with a line break, the last one included.
const QString HELP_TEXT = QStringLiteral(
    "Keyboard shortcuts:\n"
    "\u2191/\u2193 \u2013 previous/next thumbnail\n"
    "PgUp/PgDn \u2013 scroll the list\n"
    "Home/End \u2013 oldest/newest\n"
    "Space \u2013 START/STOP auto-refresh\n");

// A spin box's text read as a whole number: blanks around it and a sign are
// allowed; a number too long for an int counts as its extreme.
std::optional<long long> typed_number(const QString& text) {
  const QString s = text.trimmed();
  int i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  if (i >= s.size()) return std::nullopt;
  long long magnitude = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return std::nullopt;
    magnitude = std::min<long long>(magnitude * 10 + (s[i].unicode() - '0'), 1LL << 40);
  }
  return negative ? -magnitude : magnitude;
}

fs::path to_path(const QString& text) {
#ifdef _WIN32
  return fs::path(text.toStdWString());
#else
  return fs::path(text.toStdString());
#endif
}

NativeString file_manager() {
  if (IS_WINDOWS) return native_text("explorer");
#ifdef __APPLE__
  return native_text("open");
#else
  return native_text("xdg-open");
#endif
}

// A widget in a grid cell with space around it, the way the cell holds it.
void place(QGridLayout* grid, QWidget* widget, int row, int column, int column_span, Qt::Alignment alignment,
           QMargins space) {
  auto* cell = new QVBoxLayout;
  cell->setContentsMargins(space);
  cell->setSpacing(0);
  cell->addWidget(widget);
  grid->addLayout(cell, row, column, 1, column_span, alignment);
}

// A text area's size for a number of characters and lines of its font.
QSize text_area_size(const QPlainTextEdit* area, int columns, int lines) {
  const QFontMetrics fm(area->font());
  const int frame = area->frameWidth() * 2;
  const int margin = static_cast<int>(area->document()->documentMargin()) * 2;
  return {fm.horizontalAdvance(QChar('0')) * columns + frame + margin, fm.lineSpacing() * lines + frame + margin};
}

QPushButton* make_button(const QString& text, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  // The dialog binds no keys: Enter must not press any button.
  button->setAutoDefault(false);
  button->setDefault(false);
  return button;
}

// The folder picker keeps its recent folders in the toolkit's own settings,
// QtProject.conf in the user's configuration folder: kept in the working
// directory instead, everything the program writes lies there. (On Windows
// the toolkit keeps them in the registry, which no path moves.)
void keep_toolkit_settings_in(const fs::path& dir) {
  const QString where = QString::fromStdString(utf8_path(dir));
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, where);
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, where);
}

}  // namespace

Settings::Settings(Record cfg, QWidget* parent) : QDialog(parent), cfg_(std::move(cfg)) {
  pick_folder = [](QWidget* parent) {
    keep_toolkit_settings_in(paths().WORKDIR);
    return QFileDialog::getExistingDirectory(parent, "Select watch folder");
  };

  setObjectName("settings");
  setWindowTitle("Settings");
  setWindowModality(Qt::ApplicationModal);  // the input grab: one dialog, nothing else takes input

  const QString panel = QString::fromStdString(theme_color(cfg_, keys::THEME_PANEL));
  const QString fg = QString::fromStdString(theme_color(cfg_, keys::THEME_FG));
  setStyleSheet(QString("#settings, #content, #button_row { background: %1; }"
                        "QLabel#heading, QLabel#spin_label { color: %2; background: %1; }"
                        "QPlainTextEdit#help_text, QPlainTextEdit#licence_area { color: %2; background: %1; }")
                    .arg(panel, fg));

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  // The dialog takes its content's size and cannot be resized.
  outer->setSizeConstraint(QLayout::SetFixedSize);
  auto* content = new QFrame(this);
  content->setObjectName("content");
  outer->addWidget(content);
  grid_ = new QGridLayout(content);
  grid_->setContentsMargins(12, 12, 12, 12);
  grid_->setHorizontalSpacing(0);
  grid_->setVerticalSpacing(0);

  // Rows 0 to 2: the folder list and its buttons.
  auto* heading = new QLabel("Watch folders (UNC supported)", content);
  heading->setObjectName("heading");
  QFont heading_font("Segoe UI", 9);
  heading_font.setBold(true);
  heading->setFont(heading_font);
  place(grid_, heading, 0, 0, 1, Qt::AlignLeft, {});

  lb = new QListWidget(content);
  lb->setSelectionMode(QAbstractItemView::SingleSelection);
  {
    const QFontMetrics fm(lb->font());
    const int frame = lb->frameWidth() * 2;
    lb->setFixedSize(fm.horizontalAdvance(QChar('0')) * 60 + frame, fm.lineSpacing() * 6 + frame);
  }
  for (const std::string& folder : watch_folders(cfg_)) lb->addItem(QString::fromStdString(folder));
  place(grid_, lb, 1, 0, 3, Qt::AlignLeft, {});

  btn_add = make_button(QStringLiteral("Add\u2026"), content);
  btn_remove = make_button("Remove", content);
  btn_browse = make_button(QStringLiteral("Browse\u2026"), content);
  place(grid_, btn_add, 2, 0, 1, Qt::AlignLeft, {0, 4, 0, 4});
  place(grid_, btn_remove, 2, 1, 1, Qt::AlignLeft, {6, 4, 6, 4});
  place(grid_, btn_browse, 2, 2, 1, Qt::AlignRight, {0, 4, 0, 4});
  connect(btn_add, &QPushButton::clicked, this, [this] { add_folder(); });
  connect(btn_remove, &QPushButton::clicked, this, [this] { del_folder(); });
  connect(btn_browse, &QPushButton::clicked, this, [this] { browse_folder(); });

  // Rows 3 to 6: the four numbers. A missing key, and a value that does not
  // read as a whole number (possible only through a hand-edited file), show
  // the built-in value.
  next_row_ = 3;
  var_lastn = add_spin(QStringLiteral("Number of latest (1\u2013100):"), int_setting(cfg_, keys::LAST_N), 1, 100);
  var_ref = add_spin(QStringLiteral("Auto-refresh interval (s) (1\u201330):"), refresh_seconds(cfg_), 1, 30);
  var_qt = add_spin(QStringLiteral("JPEG quality of thumbnails (40\u201395):"),
                    int_setting(cfg_, keys::JPEG_QUALITY_THUMB), 40, 95);
  var_qp = add_spin(QStringLiteral("JPEG quality of preview (40\u201395):"),
                    int_setting(cfg_, keys::JPEG_QUALITY_PREVIEW), 40, 95);

  // Row 7: the keyboard shortcuts.
  help_text = new QPlainTextEdit(content);
  help_text->setObjectName("help_text");
  help_text->setLineWrapMode(QPlainTextEdit::NoWrap);
  help_text->setPlainText(HELP_TEXT);
  help_text->setReadOnly(true);
  help_text->setFixedSize(text_area_size(help_text, 60, 7));
  place(grid_, help_text, 7, 0, 3, Qt::AlignHCenter, {0, 8, 0, 8});

  // Row 8: the licence notice.
  licence_area = new QPlainTextEdit(content);
  licence_area->setObjectName("licence_area");
  licence_area->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  licence_area->setWordWrapMode(QTextOption::WordWrap);
  const std::string_view licence = licence_text();
  licence_area->setPlainText(QString::fromUtf8(licence.data(), static_cast<qsizetype>(licence.size())));
  licence_area->setReadOnly(true);
  licence_area->setFixedSize(text_area_size(licence_area, 60, 12));
  place(grid_, licence_area, 8, 0, 3, Qt::AlignHCenter, {0, 4, 0, 4});

  // Row 9: "Cancel", then "Save" at the far right.
  auto* button_row = new QFrame(content);
  button_row->setObjectName("button_row");
  auto* row_layout = new QHBoxLayout(button_row);
  row_layout->setContentsMargins(0, 0, 0, 0);
  row_layout->setSpacing(0);
  btn_cancel = make_button("Cancel", button_row);
  btn_save = make_button("Save", button_row);
  row_layout->addWidget(btn_cancel);
  row_layout->addSpacing(6);
  row_layout->addWidget(btn_save);
  row_layout->addSpacing(6);
  place(grid_, button_row, 9, 0, 3, Qt::AlignRight, {});
  connect(btn_cancel, &QPushButton::clicked, this, [this] { cancel(); });
  connect(btn_save, &QPushButton::clicked, this, [this] { save(); });

  show();
}

QSpinBox* Settings::add_spin(const QString& label, int value, int low, int high) {
  auto* text = new QLabel(label, grid_->parentWidget());
  text->setObjectName("spin_label");
  auto* box = new NumberBox(grid_->parentWidget());
  box->setRange(low, high);
  box->setSingleStep(1);
  // A typed value outside the range is brought into it, on leaving the box as at Save.
  box->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
  box->setValue(value);  // a stored value outside the range is brought into it too
  // Six characters wide: the box's own extra room for frame and arrows, plus six digits.
  const QFontMetrics fm(box->font());
  const int range_text =
      std::max(fm.horizontalAdvance(QString::number(low)), fm.horizontalAdvance(QString::number(high))) + 2;
  const int extra = box->sizeHint().width() - range_text;
  box->setFixedWidth(fm.horizontalAdvance(QString(6, QChar('0'))) + 2 + extra);
  place(grid_, text, next_row_, 0, 1, Qt::AlignLeft, {0, 4, 0, 4});
  place(grid_, box, next_row_, 1, 1, Qt::AlignLeft, {0, 4, 0, 4});
  ++next_row_;
  return box;
}

void Settings::add_folder() {
  const QString folder = pick_folder(this);
  if (folder.isEmpty()) return;  // the picker was cancelled
  lb->addItem(folder);
}

void Settings::del_folder() {
  QList<int> rows;
  for (QListWidgetItem* item : lb->selectedItems()) rows.append(lb->row(item));
  std::sort(rows.begin(), rows.end(), std::greater<int>());
  for (int row : rows) delete lb->takeItem(row);
}

void Settings::browse_folder() {
  const QList<QListWidgetItem*> selected = lb->selectedItems();
  if (selected.isEmpty()) {
    show_info_box(this, "Select folder from list.");
    return;
  }
  // The picker gives forward slashes on Windows too; Explorer wants its own separators.
  fs::path folder = to_path(selected.front()->text()).make_preferred();
  Status outcome = start_detached(file_manager(), {folder.native()});
  if (outcome.failed()) show_error_box(this, "Cannot open folder:", outcome.error());
}

void Settings::save() {
  QSpinBox* const boxes[] = {var_lastn, var_ref, var_qt, var_qp};
  int values[4] = {};
  for (int i = 0; i < 4; ++i) {
    std::optional<long long> typed = typed_number(boxes[i]->cleanText());
    if (!typed) {
      // Nothing is stored; the user's edits stay for correction.
      boxes[i]->setFocus();
      boxes[i]->selectAll();
      return;
    }
    values[i] = static_cast<int>(std::clamp<long long>(*typed, boxes[i]->minimum(), boxes[i]->maximum()));
    boxes[i]->setValue(values[i]);
  }

  Record copy = cfg_;
  Record folders = Record::array();
  for (int row = 0; row < lb->count(); ++row) folders.push_back(lb->item(row)->text().toStdString());
  copy[keys::WATCH_FOLDERS] = std::move(folders);
  copy[keys::LAST_N] = values[0];
  copy[keys::REFRESH_SECONDS] = values[1];
  copy[keys::JPEG_QUALITY_THUMB] = values[2];
  copy[keys::JPEG_QUALITY_PREVIEW] = values[3];
  emit saved(copy);
  hide();
  deleteLater();
}

void Settings::cancel() {
  hide();
  deleteLater();
}

void Settings::reject() { cancel(); }

void Settings::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    event->accept();  // no key cancels the dialog
    return;
  }
  QDialog::keyPressEvent(event);
}

}  // namespace orvante
