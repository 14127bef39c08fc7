/*
 * Starts the whole application window in an AppHarness per test and checks what it shows, where
 * the sash between its two panes lands, and what config.json holds after a close. The stored pane
 * width is applied only after the start, so the tests that depend on it wait for it before they
 * measure or close. A close is awaited in the same way, by h.app turning null, and only then does
 * saved_config read the file from the harness's folder, which outlives the window.
 */
#include <gtest/gtest.h>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QTest>

#include "settings/settings_json.hpp"
#include "support/app_harness.hpp"
#include "support/case_names.hpp"
#include "support/platform.hpp"
#include "window/app.hpp"

namespace orvante {
namespace {

using test::AppHarness;

// A file that does not parse is recorded as a failure and read as an empty object, so the test
// goes on to its own checks.
Record saved_config(const AppHarness& h) {
  std::string error;
  auto parsed = parse_json(test::read_file(h.dir / "config.json"), &error);
  EXPECT_TRUE(parsed) << error;
  return parsed.value_or(Record::object());
}

TEST(AppShell, OpensTitledAtTheStoredSizeWithItsHeaderFooterAndSash) {
  AppHarness h;
  EXPECT_EQ(h->windowTitle(), "ORVANTE v1.3.3");
  EXPECT_EQ(h->size(), QSize(1200, 800));
  auto labels = h->findChildren<QLabel*>("title");
  ASSERT_EQ(labels.size(), 1);
  EXPECT_EQ(labels[0]->text(), "ORVANTE");
  EXPECT_TRUE(labels[0]->font().bold());
  EXPECT_EQ(labels[0]->font().pointSize(), 12);

  QStringList buttons;
  for (QPushButton* b : {h->parts().btn_start, h->parts().btn_stop, h->parts().btn_settings, h->parts().btn_open_latest,
                         h->parts().btn_quit})
    buttons << b->text();
  EXPECT_EQ(buttons, QStringList({"START", "STOP", "Settings", "Open latest", "Quit"}));
  EXPECT_EQ(h->parts().paned->handleWidth(), 6);
  ASSERT_TRUE(QTest::qWaitFor([&] { return h->parts().left_frame->width() == 200; }, 3000))
      << "h->parts().left_frame->width() never became 200";
  EXPECT_TRUE(h->windowIcon().isNull());  // icons are a Windows matter
  EXPECT_TRUE(fs::is_directory(h.dir / "cache" / "thumbs"));
  EXPECT_TRUE(fs::is_directory(h.dir / "cache" / "previews"));
}

TEST(AppShell, ALeftPaneKeepsItsWidthWhenTheWindowGrows) {
  AppHarness h;
  ASSERT_TRUE(QTest::qWaitFor([&] { return h->parts().left_frame->width() == 200; }, 3000))
      << "h->parts().left_frame->width() never became 200";
  int right = h->parts().right_frame->width();
  h->resize(1400, 800);
  // The window grows by 1400 - 1200 = 200 pixels, all of them due to the right pane. Waiting for
  // that first means the left width below is read after the new layout, not before it.
  ASSERT_TRUE(QTest::qWaitFor([&] { return h->parts().right_frame->width() == right + 200; }, 3000))
      << "h->parts().right_frame->width() never became right + 200";
  EXPECT_EQ(h->parts().left_frame->width(), 200);
}

struct SashCase {
  const char* name;
  Record stored;
  int expected;  // -1: the sash is not moved by the stored value
};

void PrintTo(const SashCase& c, std::ostream* os) { test::print_case(os, c.name, c.stored); }

class SashPlacement : public ::testing::TestWithParam<SashCase> {};

TEST_P(SashPlacement, TakesTheStoredWidthAsAWholeNumberAndStoresTheActualWidthAtClose) {
  const SashCase& c = GetParam();
  AppHarness h(Record{{"LEFT_WIDTH", c.stored}});
  QTest::qWait(0);
  if (c.expected > 0) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return h->parts().left_frame->width() == c.expected; }, 3000))
        << "h->parts().left_frame->width() never became c.expected";
  } else {
    // Once the placement after the start has run, the toolkit's own split
    // is still there, laid out.
    int before = h->parts().left_frame->width();
    // The width is noted before this wait: a placement that wrongly acted on the text would change
    // it. The posted layout requests are then delivered, since a move still waiting in the queue
    // would go unseen.
    ASSERT_TRUE(QTest::qWaitFor([&] { return h->sash_placed(); }, 3000)) << "the sash placement never ran";
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    EXPECT_EQ(h->parts().left_frame->width(), before);
  }
  // Taken while the pane still exists. The saved value is compared with this width and not with
  // the stored one, so even "wide" must be replaced by a whole number.
  int actual = h->parts().left_frame->width();
  h->on_close();
  ASSERT_TRUE(QTest::qWaitFor([&] { return h.app.isNull(); }, 3000)) << "h.app.isNull() never held";
  Record saved = saved_config(h);
  ASSERT_TRUE(saved["LEFT_WIDTH"].is_number_integer()) << saved.dump();
  EXPECT_EQ(saved["LEFT_WIDTH"].get<int>(), actual);
}

// A width of 100 is raised to the minimum of 150, 230.9 is cut to 230 and not rounded to 231, and
// the text "240" counts as a number.
INSTANTIATE_TEST_SUITE_P(Stored, SashPlacement,
                         ::testing::Values(SashCase{"integer", 260, 260}, SashCase{"below_minimum", 100, 150},
                                           SashCase{"fraction", 230.9, 230}, SashCase{"numeric_text", "240", 240},
                                           SashCase{"text", "wide", -1}),
                         test::NamedAfterCase());

// Quit and the window manager's close request end the same way: the record
// saved in the settings file form with the pane width, and no cache left.
TEST(AppShell, QuitAndTheCloseRequestDoTheSame) {
  // The file's text after each way of closing, kept past the loop so that the two can be compared
  // byte for byte.
  std::string written[2];
  for (int way = 0; way < 2; ++way) {
    AppHarness h(Record{{"LEFT_WIDTH", 222}, {"EXTRA", "kept"}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return h->parts().left_frame->width() == 222; }, 3000))
        << "h->parts().left_frame->width() never became 222";
    if (way == 0)
      QTest::mouseClick(h->parts().btn_quit, Qt::LeftButton);
    else
      h->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.app.isNull(); }, 3000)) << "h.app.isNull() never held";
    EXPECT_FALSE(fs::exists(h.dir / "cache"));
    written[way] = test::read_file(h.dir / "config.json");
    Record saved = saved_config(h);
    EXPECT_EQ(saved["LEFT_WIDTH"], 222);
    EXPECT_EQ(saved["EXTRA"], "kept");
    // The window size is stored by the settings dialog only.
    EXPECT_EQ(saved["WINDOW"], (Record{{"width", 1200}, {"height", 800}}));
  }
  EXPECT_EQ(written[0], written[1]);
  // Parsing the text and writing it again must give the same bytes, which shows the file is in the
  // form of write_settings_text, line ends included.
  EXPECT_EQ(written[0], write_settings_text(*parse_json(written[0], nullptr), test::kEol));
}

TEST(AppShell, AResizedWindowStillOpensAtTheStoredSizeNextTime) {
  AppHarness h(Record{{"WINDOW", {{"width", 900}, {"height", 700}}}});
  EXPECT_EQ(h->size(), QSize(900, 700));
  // A size that differs from the stored one, so a close that saved the current size would be
  // caught.
  h->resize(1000, 750);
  h->on_close();
  ASSERT_TRUE(QTest::qWaitFor([&] { return h.app.isNull(); }, 3000)) << "h.app.isNull() never held";
  EXPECT_EQ(saved_config(h)["WINDOW"], (Record{{"width", 900}, {"height", 700}}));
}

TEST(AppShell, AThemeOrWindowLackingMembersFallsBackToTheDefaults) {
  // The theme has a single member; the window has a width that is no number and no height at all.
  // Both dimensions then come from the defaults.
  AppHarness h(Record{{"THEME", {{"bg", "#000000"}}}, {"WINDOW", {{"width", "wide"}}}});
  EXPECT_EQ(h->size(), QSize(1200, 800));
  h->on_close();
  ASSERT_TRUE(QTest::qWaitFor([&] { return h.app.isNull(); }, 3000)) << "h.app.isNull() never held";
  // The record keeps what the file had.
  EXPECT_EQ(saved_config(h)["THEME"], (Record{{"bg", "#000000"}}));
}

}  // namespace
}  // namespace orvante
