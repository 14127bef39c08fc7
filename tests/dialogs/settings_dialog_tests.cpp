// The settings dialog: its construction from the record, its layout and
// texts, the folder list's buttons, Save and Cancel, and the keys it ignores.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QFrame>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <chrono>

#include "dialogs/settings_dialog.hpp"
#include "shell/shell_test_support.hpp"
#include "support/app_harness.hpp"
#include "support/case_names.hpp"
#include "support/numbered_name.hpp"
#include "window/box_test_support.hpp"
#include "window/list_geometry.hpp"
#include "window/stand_in_programs.hpp"

namespace orvante {
namespace {

using test::AppHarness;
using test::read_file;
using test::shown_box;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Text that does not parse is recorded as a test failure together with the parser's message. The
// caller then gets an empty object and runs on, since a fatal ASSERT cannot be used in a function
// that returns a value.
Record read_config(const fs::path& file) {
  std::string error;
  std::optional<Record> r = parse_json(read_file(file), &error);
  EXPECT_TRUE(r) << error;
  return r.value_or(Record::object());
}

// The order is fixed: LAST_N, REFRESH_SECONDS, JPEG_QUALITY_THUMB, JPEG_QUALITY_PREVIEW. The
// expected lists in the cases below are written in the same order, so a change here must be made
// there too.
std::vector<int> shown_numbers(const Settings* d) {
  return {d->var_lastn->value(), d->var_ref->value(), d->var_qt->value(), d->var_qp->value()};
}

std::vector<std::string> listed(const Settings* d) {
  std::vector<std::string> out;
  for (int i = 0; i < d->lb->count(); ++i) out.push_back(d->lb->item(i)->text().toStdString());
  return out;
}

// Makes pictures whose file times lie ten minutes apart: a count of 4 with the newest 30 minutes
// old gives ages of 30, 40, 50 and 60 minutes. The age also goes into the file name, so a later
// call with other ages adds files beside the first ones. A failed save ends this helper but not
// the test that called it.
void make_pictures(const fs::path& folder, int count, int newest_minutes_ago) {
  fs::create_directories(folder);
  // Read once, so that the gaps between the files are exactly ten minutes however long the saving
  // takes.
  const auto now = fs::file_time_type::clock::now();
  for (int i = 0; i < count; ++i) {
    const int age = newest_minutes_ago + 10 * i;
    const fs::path p = folder / test::numbered_name("p", age, ".png");
    QImage img(48, 32, QImage::Format_RGB32);
    // The red part grows with i, so the pictures differ. QColor takes parts up to 255, which
    // limits count to 86.
    img.fill(QColor(3 * i, 90, 160));
    ASSERT_TRUE(img.save(QString::fromStdString(p.string())));
    // Set after the save, because writing the file would give it the present time again.
    fs::last_write_time(p, now - std::chrono::minutes(age));
  }
}

// Before a thumbnail frame exists this is an empty list, so waits on the number of tiles can poll
// from the start. Tiles scheduled for deletion still count until their deferred deletion has been
// delivered.
QList<QFrame*> tiles_of(App* app) {
  return app->thumbs().thumb_frame()
             ? app->thumbs().thumb_frame()->findChildren<QFrame*>("tile", Qt::FindDirectChildrenOnly)
             : QList<QFrame*>();
}

// Runs the dialog inside a whole application. The dialog can delete itself during a test, so it is
// held through a QPointer, which turns null by itself, and TearDown deletes it only if it is still
// there. That happens before the harness, whose window is the dialog's parent, is destroyed.
class SettingsDialog : public ::testing::Test {
 protected:
  explicit SettingsDialog(const Record& overrides = Record::object()) : h(overrides) {}
  void TearDown() override {
    test::close_all_boxes();
    if (dialog) delete dialog.data();
  }

  // Finds the dialog among the main window's children, since open_settings() hands nothing back
  // here. An earlier dialog has to be gone first, through dialog_gone() or a delete, or findChild
  // could return the old one.
  Settings* open() {
    h.app->open_settings();
    dialog = h.app->findChild<Settings*>();
    return dialog.data();
  }
  // Save and Cancel destroy the dialog once the event loop runs again.
  bool dialog_gone() {
    // A deleteLater() waits for an event loop, and the test body runs outside one. Delivering the
    // deferred deletions by hand destroys a closed dialog at once, which the QPointer then shows
    // as null. A dialog still open is not touched and the answer is false.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return dialog.isNull();
  }

  AppHarness h;
  QPointer<Settings> dialog;
};

TEST_F(SettingsDialog, IsAModalFixedSizeChildWithTheTableTexts) {
  Settings* d = open();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->parent(), h.app.data());
  EXPECT_EQ(d->windowTitle(), "Settings");
  EXPECT_EQ(d->windowModality(), Qt::ApplicationModal);
  EXPECT_TRUE(d->isVisible());
  // The positions and sizes checked below are settled only once the window has been shown and laid
  // out.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(d));
  // Equal smallest and largest sizes are what make the window fixed in size.
  EXPECT_EQ(d->minimumSize(), d->maximumSize());
  EXPECT_EQ(d->size(), d->minimumSize());

  std::vector<std::string> texts;
  for (QLabel* l : d->findChildren<QLabel*>()) texts.push_back(l->text().toStdString());
  // ElementsAre also checks the order in which the labels are found; taking the first label as the
  // heading below relies on it.
  EXPECT_THAT(texts, ElementsAre("Watch folders (UNC supported)",
                                 "Number of latest (1\u2013100):", "Auto-refresh interval (s) (1\u201330):",
                                 "JPEG quality of thumbnails (40\u201395):", "JPEG quality of preview (40\u201395):"));
  QLabel* heading = d->findChildren<QLabel*>().front();
  EXPECT_EQ(heading->font().family(), "Segoe UI");
  EXPECT_EQ(heading->font().pointSize(), 9);
  EXPECT_TRUE(heading->font().bold());

  EXPECT_EQ(d->btn_add->text(), QString::fromUtf8("Add\u2026"));
  EXPECT_EQ(d->btn_remove->text(), "Remove");
  EXPECT_EQ(d->btn_browse->text(), QString::fromUtf8("Browse\u2026"));
  EXPECT_EQ(d->btn_cancel->text(), "Cancel");
  EXPECT_EQ(d->btn_save->text(), "Save");
  // No default button anywhere.
  for (QPushButton* b : d->findChildren<QPushButton*>()) {
    // Qt turns autoDefault on for push buttons inside a QDialog, and Enter would then press one of
    // them. It therefore has to be off for the Save and Cancel buttons as well as the others.
    EXPECT_FALSE(b->autoDefault()) << b->text().toStdString();
    EXPECT_FALSE(b->isDefault()) << b->text().toStdString();
  }
  // "Save" at the far right, "Cancel" to its left; "Browse…" at the right of its row.
  auto right_edge = [&](QWidget* w) { return w->mapTo(d, QPoint(w->width(), 0)).x(); };
  // The layout leaves a margin of 12 pixels. Browse ends exactly at it, while Save ends 6 pixels
  // further in.
  const int content_right = d->width() - 12;
  EXPECT_LT(right_edge(d->btn_cancel), d->btn_save->mapTo(d, QPoint(0, 0)).x());
  EXPECT_EQ(right_edge(d->btn_save), content_right - 6);
  EXPECT_EQ(right_edge(d->btn_browse), content_right);
  EXPECT_EQ(d->lb->mapTo(d, QPoint(0, 0)), QPoint(12, 12 + heading->height()));

  EXPECT_EQ(d->lb->selectionMode(), QAbstractItemView::SingleSelection);
  const QFontMetrics list_fm(d->lb->font());
  EXPECT_GE(d->lb->width(), 60 * list_fm.horizontalAdvance('0'));
  EXPECT_GE(d->lb->height(), 6 * list_fm.lineSpacing());

  // The four boxes: the labelled bounds, step 1, the same width of six digits at least.
  const std::vector<std::pair<int, int>> bounds = {{1, 100}, {1, 30}, {40, 95}, {40, 95}};
  QSpinBox* const boxes[] = {d->var_lastn, d->var_ref, d->var_qt, d->var_qp};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(std::make_pair(boxes[i]->minimum(), boxes[i]->maximum()), bounds[i]);
    EXPECT_EQ(boxes[i]->singleStep(), 1);
    EXPECT_EQ(boxes[i]->width(), boxes[0]->width());
  }
  EXPECT_GT(d->var_lastn->width(), QFontMetrics(d->var_lastn->font()).horizontalAdvance("000000"));

  EXPECT_EQ(d->help_text->toPlainText(), QString::fromUtf8("Keyboard shortcuts:\n"
                                                           "\u2191/\u2193 \u2013 previous/next thumbnail\n"
                                                           "PgUp/PgDn \u2013 scroll the list\n"
                                                           "Home/End \u2013 oldest/newest\n"
                                                           "Space \u2013 START/STOP auto-refresh\n"));
  EXPECT_TRUE(d->help_text->isReadOnly());
  EXPECT_EQ(d->help_text->lineWrapMode(), QPlainTextEdit::NoWrap);
  EXPECT_TRUE(d->licence_area->isReadOnly());
  EXPECT_EQ(d->licence_area->lineWrapMode(), QPlainTextEdit::WidgetWidth);
  EXPECT_EQ(d->licence_area->wordWrapMode(), QTextOption::WordWrap);
  // The licence area must show the file's text unchanged, so an edit of the licence file needs no
  // change here. The check after it guards against both being empty.
  EXPECT_EQ(d->licence_area->toPlainText().toStdString(), read_file(ORVANTE_LICENSE_PATH));
  EXPECT_THAT(read_file(ORVANTE_LICENSE_PATH), HasSubstr("MIT License"));
}

// The second call comes while the first dialog is still open and must not make another.
TEST_F(SettingsDialog, OnlyOneDialogAtATime) {
  open();
  h.app->open_settings();
  EXPECT_EQ(h.app->findChildren<Settings*>().size(), 1);
}

struct NumbersCase {
  const char* name;
  Record stored;  // the four keys' values; a null member means the key is missing
  // In the order of shown_numbers().
  std::vector<int> shown;
};

// GoogleTest finds this by the type's namespace, so it has to stay beside NumbersCase. Without it
// a failing case would be printed as raw bytes.
void PrintTo(const NumbersCase& c, std::ostream* os) { test::print_case(os, c.name, c.stored); }

// SettingsDialog is already a test fixture, so the parameter comes in through WithParamInterface;
// TestWithParam would bring a second ::testing::Test base.
class ConstructionFromRecord : public SettingsDialog, public ::testing::WithParamInterface<NumbersCase> {};

TEST_P(ConstructionFromRecord, TakesEachValueAsAWholeNumber) {
  Record cfg = h.app->controller().settings().get();
  for (const char* key : {"LAST_N", "REFRESH_SECONDS", "JPEG_QUALITY_THUMB", "JPEG_QUALITY_PREVIEW"}) {
    const Record& stored = GetParam().stored;
    // A key left out of the case is erased from the record instead of keeping the harness's value,
    // so the "missing" case really tests the defaults.
    if (stored.contains(key))
      cfg[key] = stored.at(key);
    else
      cfg.erase(key);
  }
  // Has to come before open(), as the dialog takes its numbers from the record when it is built.
  h.app->controller().settings().reset(cfg);
  EXPECT_EQ(shown_numbers(open()), GetParam().shown);
}

// The values are chosen to tell similar rules apart. 89.99 shows as 89, so fractions are cut and
// not rounded. The number 60.5 gives 60, but the text "1.5" gives the default 50. true gives the
// default 85; taken as 1 it would have shown the lower bound 40. Out of range, -3.7 becomes 40 and
// "100" becomes 95.
INSTANTIATE_TEST_SUITE_P(
    Table, ConstructionFromRecord,
    ::testing::Values(
        NumbersCase{"integers",
                    {{"LAST_N", 33}, {"REFRESH_SECONDS", 2}, {"JPEG_QUALITY_THUMB", 41}, {"JPEG_QUALITY_PREVIEW", 95}},
                    {33, 2, 41, 95}},
        NumbersCase{"missing", Record::object(), {20, 5, 50, 85}},
        NumbersCase{"fractions_cut",
                    {{"LAST_N", 7.9},
                     {"REFRESH_SECONDS", 2.999},
                     {"JPEG_QUALITY_THUMB", 60.5},
                     {"JPEG_QUALITY_PREVIEW", 89.99}},
                    {7, 2, 60, 89}},
        NumbersCase{"numeric_texts",
                    {{"LAST_N", "12"},
                     {"REFRESH_SECONDS", " 3 "},
                     {"JPEG_QUALITY_THUMB", "+70"},
                     {"JPEG_QUALITY_PREVIEW", "90"}},
                    {12, 3, 70, 90}},
        // Not a whole number (only a hand-edited file holds such): the defaults.
        NumbersCase{"unreadable",
                    {{"LAST_N", "many"},
                     {"REFRESH_SECONDS", Record::array()},
                     {"JPEG_QUALITY_THUMB", "1.5"},
                     {"JPEG_QUALITY_PREVIEW", true}},
                    {20, 5, 50, 85}},
        // Outside a box's range: brought into it.
        NumbersCase{
            "out_of_range",
            {{"LAST_N", 500}, {"REFRESH_SECONDS", 0}, {"JPEG_QUALITY_THUMB", -3.7}, {"JPEG_QUALITY_PREVIEW", "100"}},
            {100, 1, 40, 95}}),
    test::NamedAfterCase());

// The box shows the seconds that the list's refresh waits, brought into the
// box's 1 to 30 like any stored number.
TEST_F(SettingsDialog, ShowsTheIntervalTheRefreshTicksAt) {
  // The last case is where the two numbers part: a stored 45 shows as 30, the box's upper bound,
  // while the refresh still waits 45000 ms. At the lower end they agree: 0.5 and -3 both give 1.
  struct {
    Record stored;
    int shown, tick_seconds;
  } cases[] = {{10.5, 10, 10},  {2.5, 2, 2},   {0.5, 1, 1}, {true, 5, 5}, {"soon", 5, 5},
               {nullptr, 5, 5}, {" 7 ", 7, 7}, {-3, 1, 1},  {45, 30, 45}};
  for (const auto& c : cases) {
    Record cfg = h.app->controller().settings().get();
    cfg["REFRESH_SECONDS"] = c.stored;
    h.app->controller().settings().reset(cfg);
    EXPECT_EQ(open()->var_ref->value(), c.shown) << c.stored.dump();
    EXPECT_EQ(refresh_interval_ms(cfg), c.tick_seconds * 1000) << c.stored.dump();
    // Deleted directly, so that the next round's open() finds the dialog built from the new
    // record.
    delete dialog.data();
  }
}

// The key is taken out altogether, which is a different input from an empty array, and must still
// open a dialog with no entries.
TEST_F(SettingsDialog, MissingWatchFoldersGiveAnEmptyList) {
  Record cfg = h.app->controller().settings().get();
  cfg.erase("WATCH_FOLDERS");
  h.app->controller().settings().reset(cfg);
  EXPECT_EQ(open()->lb->count(), 0);
}

TEST_F(SettingsDialog, SaveWithoutEditsStoresWindowSizeAndPaneWidthAndRefreshesTheList) {
  Record cfg = h.app->controller().settings().get();
  cfg["CUSTOM_KEY"] = "carried along";
  h.app->controller().settings().reset(cfg);
  h.app->resize(1000, 700);
  // A resize may reach the window only through later events, and the saved size is compared with
  // these numbers.
  ASSERT_TRUE(QTest::qWaitFor([&] { return h.app->width() == 1000 && h.app->height() == 700; }, 2000));
  // Read before Save, so that the wait below sees the one scan that Save starts and not an earlier
  // one.
  const int applied = h.app->controller().scans_applied();
  Settings* d = open();
  QTest::mouseClick(d->btn_save, Qt::LeftButton);
  EXPECT_TRUE(dialog_gone());
  ASSERT_TRUE(QTest::qWaitFor([&] { return h.app->controller().scans_applied() == applied + 1; }, 5000));

  const Record& now = h.app->controller().settings().get();
  EXPECT_EQ(now["WINDOW"], Record::object({{"width", 1000}, {"height", 700}}));
  // Compared with the live pane, because its width follows from the layout and is no fixed number.
  EXPECT_EQ(now["LEFT_WIDTH"], h.app->parts().left_frame->width());
  EXPECT_EQ(now["LAST_N"], 20);
  EXPECT_EQ(now["CUSTOM_KEY"], "carried along");
  // The file and the settings in memory must be the same record after Save, the unknown key
  // included.
  EXPECT_EQ(read_config(h.dir / "config.json"), now);
}

TEST_F(SettingsDialog, SaveStoresTheEditedValuesInOrderAsIntegers) {
  Settings* d = open();
  d->var_lastn->setValue(42);
  d->var_ref->setValue(9);
  d->var_qt->setValue(61);
  d->var_qp->setValue(77);
  d->save();
  const Record file = read_config(h.dir / "config.json");
  EXPECT_EQ(file["LAST_N"], 42);
  // The number's kind is checked apart from its value, so that a fraction type in the file would
  // show.
  EXPECT_TRUE(file["LAST_N"].is_number_integer());
  EXPECT_EQ(file["REFRESH_SECONDS"], 9);
  EXPECT_EQ(file["JPEG_QUALITY_THUMB"], 61);
  EXPECT_EQ(file["JPEG_QUALITY_PREVIEW"], 77);
  // The keys keep their places.
  std::vector<std::string> keys;
  for (auto it = file.begin(); it != file.end(); ++it) keys.push_back(it.key());
  std::vector<std::string> default_keys;
  for (auto it = DEFAULTS().begin(); it != DEFAULTS().end(); ++it) default_keys.push_back(it.key());
  // Comparing the whole lists catches a key that was lost, added or moved to the end by being
  // written again.
  EXPECT_EQ(keys, default_keys);
}

// A way to leave the dialog without saving. The lambdas capture nothing, so they convert to plain
// function pointers, and the one table serves both the dialog with a main window and the one
// without.
struct CloseWay {
  const char* name;
  void (*close)(Settings*);
};

void PrintTo(const CloseWay& c, std::ostream* os) { test::print_case(os, c.name); }

const CloseWay CLOSE_WAYS[] = {
    {"cancel_button", [](Settings* d) { QTest::mouseClick(d->btn_cancel, Qt::LeftButton); }},
    {"close_control", [](Settings* d) { d->close(); }},
};

class CancelOrClose : public SettingsDialog, public ::testing::WithParamInterface<CloseWay> {};

// The state is taken before the dialog opens and compared after it has been destroyed, so a change
// made while opening, editing or closing would show. An unchanged thumbnail generation means that
// the tiles were not rebuilt either.
TEST_P(CancelOrClose, AfterEditsChangesNothing) {
  const Record before = h.app->controller().settings().get();
  const std::string file_before = read_file(h.dir / "config.json");
  const int generation = h.app->thumbs().thumb_gen();
  Settings* d = open();
  // Takes the place of the real picker, which would open a window and wait for a user.
  d->pick_folder = [](QWidget*) { return QString("/new/folder"); };
  d->add_folder();
  d->var_lastn->setValue(99);
  GetParam().close(d);
  EXPECT_TRUE(dialog_gone());
  EXPECT_EQ(h.app->controller().settings().get(), before);
  EXPECT_EQ(read_file(h.dir / "config.json"), file_before);
  EXPECT_EQ(h.app->thumbs().thumb_gen(), generation);
}

INSTANTIATE_TEST_SUITE_P(Ways, CancelOrClose, ::testing::ValuesIn(CLOSE_WAYS), test::NamedAfterCase());

// The dialog without a main window: all it knows is the record it was given,
// and all it does with the edits is hand them out at Save.
class SettingsOnItsOwn : public ::testing::Test {
 protected:
  // The record differs from the defaults in a list, a number, a nested theme colour and a key the
  // program does not know, so the tests can tell the given record from DEFAULTS(). Each record
  // that the dialog emits is copied into handed_out, which lets a test count the signals as well
  // as read them.
  void SetUp() override {
    given = DEFAULTS();
    given["WATCH_FOLDERS"] = Record::array({"/first"});
    given["LAST_N"] = 7;
    given["THEME"]["panel"] = "#123456";
    given["CUSTOM_KEY"] = Record::array({1, "two"});
    dialog = new Settings(given, nullptr);
    QObject::connect(dialog.data(), &Settings::saved, [this](const Record& r) { handed_out.push_back(r); });
  }
  // The dialog has no parent that would delete it, so one left open by a test has to be deleted
  // here.
  void TearDown() override {
    if (dialog) delete dialog.data();
  }
  bool dialog_gone() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return dialog.isNull();
  }

  Record given;
  QPointer<Settings> dialog;
  std::vector<Record> handed_out;
};

TEST_F(SettingsOnItsOwn, ShowsTheGivenRecord) {
  EXPECT_THAT(listed(dialog), ElementsAre("/first"));
  // The 7 comes from the given record; 5, 50 and 85 are the defaults it was built on.
  EXPECT_EQ(shown_numbers(dialog), (std::vector<int>{7, 5, 50, 85}));
  EXPECT_THAT(dialog->styleSheet().toStdString(), HasSubstr("background: #123456;"));
  EXPECT_EQ(dialog->parent(), nullptr);
}

TEST_F(SettingsOnItsOwn, SaveHandsOutTheGivenRecordWithTheEditsOnce) {
  dialog->pick_folder = [](QWidget*) { return QString("/added"); };
  dialog->add_folder();
  dialog->var_ref->setValue(9);
  dialog->var_qp->setValue(60);
  dialog->save();
  // Fatal, because the first element is read below.
  ASSERT_EQ(handed_out.size(), 1u);
  Record expected = given;
  expected["WATCH_FOLDERS"] = Record::array({"/first", "/added"});
  expected["REFRESH_SECONDS"] = 9;
  expected["JPEG_QUALITY_PREVIEW"] = 60;
  // Equal as ordered records: the same keys in the same places, every other
  // key (THEME, one the program does not know) carried through unchanged.
  EXPECT_EQ(handed_out[0], expected);
  // The text also depends on the order of the keys and on how the numbers are written.
  EXPECT_EQ(handed_out[0].dump(), expected.dump());
  EXPECT_TRUE(dialog_gone());
}

TEST_F(SettingsOnItsOwn, ASaveStoppedAtABoxWithoutANumberHandsOutNothing) {
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.data()));
  dialog->var_qt->setFocus();
  dialog->var_qt->selectAll();
  // With the whole text selected, one Backspace leaves the box empty, which is no number. Save
  // must then neither emit the record nor close the dialog.
  QTest::keyClick(dialog->var_qt, Qt::Key_Backspace);
  dialog->save();
  EXPECT_TRUE(handed_out.empty());
  EXPECT_FALSE(dialog_gone());
}

class CancelOrCloseOnItsOwn : public SettingsOnItsOwn, public ::testing::WithParamInterface<CloseWay> {};

TEST_P(CancelOrCloseOnItsOwn, HandsOutNothing) {
  dialog->var_lastn->setValue(99);
  GetParam().close(dialog);
  // Checked first, so that a record handed out during the dialog's destruction would be counted
  // too.
  EXPECT_TRUE(dialog_gone());
  EXPECT_TRUE(handed_out.empty());
}

INSTANTIATE_TEST_SUITE_P(Ways, CancelOrCloseOnItsOwn, ::testing::ValuesIn(CLOSE_WAYS), test::NamedAfterCase());

// By default a QDialog closes on Escape and presses its default button on Enter. A key that the
// focused widget ignores travels up to the dialog, so the keys are sent from a button, the list
// and a number box as well as to the dialog itself.
TEST_F(SettingsDialog, EscapeAndEnterDoNothing) {
  const std::string file_before = read_file(h.dir / "config.json");
  Settings* d = open();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(d));
  QTest::keyClick(d, Qt::Key_Escape);
  // The type is spelled out because pointers to different widget classes give no common type for
  // the list.
  for (QWidget* w : std::initializer_list<QWidget*>{d->btn_save, d->btn_cancel, d->lb, d->var_lastn}) {
    w->setFocus();
    QTest::keyClick(w, Qt::Key_Escape);
    QTest::keyClick(w, Qt::Key_Return);
    QTest::keyClick(w, Qt::Key_Enter);
  }
  EXPECT_FALSE(dialog_gone());
  EXPECT_TRUE(d->isVisible());
  EXPECT_EQ(read_file(h.dir / "config.json"), file_before);
}

// The folder's text must come through the list, the settings and the JSON file with its
// backslashes, blank and brackets unchanged. Adding it twice stores two entries, and the empty
// text of a cancelled picker adds none.
TEST_F(SettingsDialog, UncPathIsStoredAsEnteredAndADuplicateTwice) {
  const QString unc = R"(\\server\share\Pictures (new))";
  Settings* d = open();
  d->pick_folder = [&](QWidget*) { return unc; };
  d->add_folder();
  d->add_folder();
  d->pick_folder = [](QWidget*) { return QString(); };  // the picker cancelled
  d->add_folder();
  EXPECT_THAT(listed(d), ElementsAre(unc.toStdString(), unc.toStdString()));
  d->save();
  const Record expected = Record::array({unc.toStdString(), unc.toStdString()});
  EXPECT_EQ(h.app->controller().settings().get()["WATCH_FOLDERS"], expected);
  EXPECT_EQ(read_config(h.dir / "config.json")["WATCH_FOLDERS"], expected);
}

TEST_F(SettingsDialog, RemoveDeletesOnlyTheSelectedEntry) {
  Record cfg = h.app->controller().settings().get();
  cfg["WATCH_FOLDERS"] = Record::array({"/a", "/b", "/c"});
  h.app->controller().settings().reset(cfg);
  Settings* d = open();
  // With no current row this must do nothing; it must not fall back to the first or last entry.
  d->del_folder();  // nothing selected
  EXPECT_THAT(listed(d), ElementsAre("/a", "/b", "/c"));
  d->lb->setCurrentRow(1);
  d->del_folder();
  EXPECT_THAT(listed(d), ElementsAre("/a", "/c"));
}

// Save stores all the boxes or none. The first attempt stops at the empty quality box, so the 0
// typed into the other box is not stored either and LAST_N stays 20. The second attempt finds a
// number in both: 0 is raised to 1, and 7 is raised to 40, not read as the beginning of 70.
TEST_F(SettingsDialog, TypedValuesAreBroughtIntoRangeAndNonNumbersStopSave) {
  Settings* d = open();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(d));
  d->var_lastn->setFocus();
  d->var_lastn->selectAll();
  QTest::keyClicks(d->var_lastn, "0");  // below the range
  d->var_qt->setFocus();
  d->var_qt->selectAll();
  QTest::keyClick(d->var_qt, Qt::Key_Backspace);  // an empty box
  const std::string file_before = read_file(h.dir / "config.json");
  d->save();
  EXPECT_FALSE(dialog_gone());
  EXPECT_EQ(read_file(h.dir / "config.json"), file_before);
  EXPECT_EQ(h.app->controller().settings().get()["LAST_N"], 20);

  QTest::keyClicks(d->var_qt, "7");  // the start of a number, below the range
  d->save();
  EXPECT_TRUE(dialog_gone());
  EXPECT_EQ(h.app->controller().settings().get()["LAST_N"], 1);
  EXPECT_EQ(h.app->controller().settings().get()["JPEG_QUALITY_THUMB"], 40);
}

// Driven as a user does: keys empty a box (or leave a lone sign), then a
// real click on Save, which takes the focus from the box first.
TEST_F(SettingsDialog, AClickOnSaveStopsAtABoxLeftWithoutANumber) {
  const char* left_texts[] = {"", "+"};  // a minus sign is refused by the box itself
  for (const char* left : left_texts) {
    Settings* d = open();
    // A widget reports the focus only in the active window, and the test rests on hasFocus().
    QApplication::setActiveWindow(d);
    ASSERT_TRUE(QTest::qWaitForWindowActive(d));
    const std::string file_before = read_file(h.dir / "config.json");
    // The first round stops at LAST_N. Once that box holds a number, the second round gets past it
    // and stops at the thumbnail quality.
    for (QSpinBox* box : {d->var_lastn, d->var_qt}) {
      box->setFocus();
      ASSERT_TRUE(box->hasFocus());
      QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
      QTest::keyClick(box, Qt::Key_Backspace);
      QTest::keyClicks(box, left);
      QTest::mouseClick(d->btn_save, Qt::LeftButton);
      EXPECT_FALSE(dialog_gone()) << left;
      // Losing the focus to the click must not bring back the old number, or Save would quietly
      // store a value the user had deleted.
      EXPECT_EQ(box->cleanText().toStdString(), left);
      EXPECT_TRUE(box->hasFocus()) << left;  // Save points at the box to correct
      EXPECT_EQ(read_file(h.dir / "config.json"), file_before) << left;
      EXPECT_EQ(h.app->controller().settings().get()["LAST_N"], 20);
      EXPECT_EQ(h.app->controller().settings().get()["JPEG_QUALITY_THUMB"], 50);
      QTest::keyClicks(box, "7");  // the first box now holds a number
    }
    // Drops the numbers typed in this round, so that the next one opens with the stored 20 and 50
    // again.
    QTest::mouseClick(d->btn_cancel, Qt::LeftButton);
    EXPECT_TRUE(dialog_gone());
  }
}

TEST_F(SettingsDialog, AConfigFileThatCannotBeWrittenIsLoggedAndTheValuesApplyAnyway) {
  fs::remove(h.dir / "config.json");
  // A folder that is not empty now bears the file's name, so the config file cannot be written
  // there. Unlike taking away write permission, this also works when the tests run as root.
  fs::create_directories(h.dir / "config.json" / "blocker");
  Settings* d = open();
  d->var_ref->setValue(12);
  d->save();
  EXPECT_TRUE(dialog_gone());
  // The new interval counts for the running program although nothing reached the disk; the failure
  // shows only in the log.
  EXPECT_EQ(h.app->controller().settings().get()["REFRESH_SECONDS"], 12);
  EXPECT_THAT(h.log_text(), HasSubstr("save config error: "));
}

// Stores two folders before a dialog is opened. The first name holds blanks and its folder is not
// expected to exist.
class BrowseFolder : public SettingsDialog {
 protected:
  void SetUp() override {
    Record cfg = h.app->controller().settings().get();
    cfg["WATCH_FOLDERS"] = Record::array({"/gone/folder with blank", "/second"});
    h.app->controller().settings().reset(cfg);
  }
  // Built after the base class, so the harness's folder is already there to name.
  test::ProgramsFirstOnPath programs{h.dir / "bin"};
};

TEST_F(BrowseFolder, NothingSelectedShowsTheInfoBox) {
  Settings* d = open();
  QTest::mouseClick(d->btn_browse, Qt::LeftButton);
  QMessageBox* box = shown_box("Info");
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->text(), "Select folder from list.");
  EXPECT_NE(box->windowModality(), Qt::NonModal);
  test::close_box(box);
  EXPECT_FALSE(dialog_gone());
}

TEST_F(BrowseFolder, StartsTheFileManagerOnTheSelectedFolderEvenWhenItIsGone) {
#ifdef _WIN32
  GTEST_SKIP() << test::kExplorerIsTheSystems;
#endif
  // Must be in place before the browse, which starts the program by its name.
  test::write_recording_program(programs.bin / "xdg-open", h.dir / "out");
  Settings* d = open();
  d->lb->setCurrentRow(0);
  d->browse_folder();
  // The file manager is a process of its own, so its record can appear after browse_folder() has
  // returned.
  test::Recorded rec = test::wait_for_recording(h.dir / "out");
  ASSERT_TRUE(rec.found);
  // One argument, blanks included: the path was not split into words on its way to the program.
  EXPECT_THAT(rec.args, ElementsAre("/gone/folder with blank"));
  EXPECT_EQ(shown_box("Error"), nullptr);
  EXPECT_FALSE(dialog_gone());
}

TEST_F(BrowseFolder, AFileManagerThatCannotStartShowsTheBox) {
#ifdef _WIN32
  GTEST_SKIP() << test::kExplorerIsTheSystems;
#endif
  // This test writes no xdg-open into the folder, so with that folder alone on the path there is
  // no file manager to start.
  programs.alone();
  Settings* d = open();
  d->lb->setCurrentRow(1);
  d->browse_folder();
  QMessageBox* box = shown_box("Error");
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(test::box_text(box).lead, "Cannot open folder:");
  // The reason's wording depends on the system, so only its presence is checked.
  EXPECT_FALSE(test::box_text(box).detail.isEmpty());
  test::close_box(box);
  EXPECT_FALSE(dialog_gone());
}

// With pictures listed: Save's refresh keeps the selected position, and an
// emptied folder list leaves no tiles.
class SettingsWithPictures : public ::testing::Test {
 protected:
  // The pictures must exist before the application starts, so that its first scan lists them. That
  // is why the harness sits in an optional and is built here, once the folder's path is known. The
  // interval of 30 seconds is well above the 5-second waits in the tests, which keeps the timed
  // refresh from adding scans of its own.
  SettingsWithPictures() {
    make_pictures(pics.path(), 4, 30);
    h.emplace(Record::object({{"WATCH_FOLDERS", Record::array({pics.path().string()})}, {"REFRESH_SECONDS", 30}}));
  }
  App* app() { return (*h).app.data(); }
  Settings* open() {
    app()->open_settings();
    return app()->findChild<Settings*>();
  }

  // Declared before the harness and so destroyed after it: the application is gone before its
  // watched folder is removed.
  test::TempDir pics;
  std::optional<AppHarness> h;
};

// The list runs from newest to oldest. The new picture, one minute old, takes position 0 and moves
// the former first one to position 1. The selection stays at position 1, so it now means another
// picture than before; the position is kept, not the file.
TEST_F(SettingsWithPictures, RefreshAfterSaveKeepsTheSelectedPosition) {
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return app()->controller().files().size() == 4 && tiles_of(app()).size() == 4; }, 5000));
  // Stops the timed refresh, so that the one step of the thumbnail generation below comes from
  // Save alone.
  app()->controller().on_stop();
  app()->controller().select_index(1);
  const std::vector<fs::path> before = app()->controller().files();
  make_pictures(pics.path(), 1, 1);  // one newer picture on top
  const int generation = app()->thumbs().thumb_gen();
  const int applied = app()->controller().scans_applied();
  open()->save();
  ASSERT_TRUE(QTest::qWaitFor([&] { return app()->controller().scans_applied() > applied; }, 5000));
  EXPECT_EQ(app()->thumbs().thumb_gen(), generation + 1);
  ASSERT_EQ(app()->controller().files().size(), 5u);
  EXPECT_EQ(app()->controller().files()[1], before[0]);
  EXPECT_EQ(app()->controller().selected_index(), std::optional<int>(1));
}

TEST_F(SettingsWithPictures, EmptyFolderListStoresAnEmptyArrayAndShowsNoTiles) {
  ASSERT_TRUE(QTest::qWaitFor([&] { return tiles_of(app()).size() == 4; }, 5000));
  Settings* d = open();
  ASSERT_EQ(d->lb->count(), 1);
  d->lb->setCurrentRow(0);
  QTest::mouseClick(d->btn_remove, Qt::LeftButton);
  // Taken after the edit and before the click, so the wait ends with a scan that was applied after
  // it.
  const int applied = app()->controller().scans_applied();
  QTest::mouseClick(d->btn_save, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return app()->controller().scans_applied() > applied; }, 5000));
  EXPECT_EQ(app()->controller().settings().get()["WATCH_FOLDERS"], Record::array());
  EXPECT_EQ(read_config(h->dir / "config.json")["WATCH_FOLDERS"], Record::array());
  EXPECT_TRUE(app()->controller().files().empty());
  // The old tiles may still be waiting for their deferred deletion and would be found as children
  // until it is delivered.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(tiles_of(app()).isEmpty());
}

}  // namespace
}  // namespace orvante
