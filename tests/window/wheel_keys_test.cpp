// Scrolling the list by keys and wheel, and the main window's keys wherever
// the focus is: one physical wheel turn acts once, even though Qt offers an
// ignored turn to every parent of the widget under the pointer.
#include <gtest/gtest.h>
#include <QCheckBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QSpontaneKeyEvent>
#include <QTest>
#include <QWheelEvent>
#include <vector>

#include "support/case_names.hpp"
#include "window/view_fixture.hpp"

namespace orvante {
namespace {

using test::ViewFixture;

// A turn as the window system delivers it: spontaneous, so Qt hands it on to
// the parents while it is ignored.
// A touchpad may give its movement in pixels beside the angle.
void physical_wheel(QWidget* w, int delta, int pixels = 0) {
  static quint64 stamp = 1000;
  QPointF pos(w->width() / 2.0, w->height() / 2.0);
  QWheelEvent e(pos, w->mapToGlobal(pos), QPoint(0, pixels), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                Qt::NoScrollPhase, false);
  e.setTimestamp(stamp += 16);
  QSpontaneKeyEvent::setSpontaneous(&e);
  qApp->notify(w, &e);
}

class WheelAndKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    v = std::make_unique<ViewFixture>(20);
    ASSERT_TRUE(ViewFixture::wait_for([&] { return v->all_thumbs_shown(); }));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    bar = (*v)->thumbs().thumb_scroll();
    ASSERT_GT(bar->maximum(), 1000);
    unit = (*v)->thumbs().thumb_canvas()->viewport()->height() / 10;
    ASSERT_GT(unit, 10);
    bar->setValue(500);
  }
  int moved() const { return bar->value() - 500; }

  std::unique_ptr<ViewFixture> v;
  QScrollBar* bar = nullptr;
  int unit = 0;
};

TEST_F(WheelAndKeys, PageKeysMoveHalfTheVisibleHeight) {
  QTest::keyClick(v->app(), Qt::Key_PageDown);
  EXPECT_EQ(moved(), 5 * unit);
  QTest::keyClick(v->app(), Qt::Key_PageUp);
  QTest::keyClick(v->app(), Qt::Key_PageUp);
  EXPECT_EQ(moved(), -5 * unit);
  // Every refresh shows the top of the list again.
  ASSERT_TRUE(v->refresh(false));
  EXPECT_EQ(bar->value(), 0);
}

TEST_F(WheelAndKeys, OneTurnOverTheListScrollsOneUnitAndSmallDeltasNothing) {
  QWidget* tile_label = v->tile_pictures()[0];
  physical_wheel(tile_label, -120);
  EXPECT_EQ(moved(), unit);
  physical_wheel(tile_label, +60);
  EXPECT_EQ(moved(), unit);
  physical_wheel((*v)->thumbs().thumb_canvas()->viewport(), +240);
  EXPECT_EQ(moved(), -unit);
  physical_wheel(bar, -120);
  EXPECT_EQ(moved(), 0);
}

TEST_F(WheelAndKeys, ATurnOverAWidgetThatIgnoresItScrollsOnceOnItsWayUp) {
  // The label ignores the turn; Qt offers it to each parent up to the window.
  physical_wheel((*v)->thumbs().count_label(), -120);
  EXPECT_EQ(moved(), unit);
  physical_wheel((*v)->parts().btn_stop, -120);
  EXPECT_EQ(moved(), 2 * unit);
}

TEST_F(WheelAndKeys, ATurnOverThePreviewZoomsOnceAndScrollsTheList) {
  physical_wheel((*v)->preview().canvas(), +120);
  EXPECT_DOUBLE_EQ((*v)->preview().zoom(), 1.1);
  EXPECT_EQ(moved(), -unit);
  physical_wheel((*v)->preview().canvas(), -120);
  physical_wheel((*v)->preview().canvas(), -120);
  EXPECT_DOUBLE_EQ((*v)->preview().zoom(), 0.9);
  EXPECT_EQ(moved(), unit);
  // A turn with no vertical part is no zoom step.
  physical_wheel((*v)->preview().canvas(), 0);
  EXPECT_DOUBLE_EQ((*v)->preview().zoom(), 0.9);
}

// A touchpad or a fine wheel sends deltas under a notch (120): they add up to
// whole notches for the list and the zoom alike, and a turn of direction
// drops what was left over.
struct SmallDeltas {
  const char* name;
  std::vector<int> deltas;
  int units_up;  // the list's scroll, in units; also the zoom's steps in
};

void PrintTo(const SmallDeltas& c, std::ostream* os) { test::print_case(os, c.name, c.deltas); }

class SmallWheelDeltas : public WheelAndKeys, public ::testing::WithParamInterface<SmallDeltas> {};

TEST_P(SmallWheelDeltas, AddUpToWholeStepsOverThePreview) {
  for (int delta : GetParam().deltas) physical_wheel((*v)->preview().canvas(), delta);
  EXPECT_EQ(moved(), -GetParam().units_up * unit);
  EXPECT_DOUBLE_EQ((*v)->preview().zoom(), 1.0 + 0.1 * GetParam().units_up);
}

INSTANTIATE_TEST_SUITE_P(Table, SmallWheelDeltas,
                         ::testing::Values(SmallDeltas{"four_of_30", {30, 30, 30, 30}, 1},
                                           SmallDeltas{"one_of_30", {30}, 0},
                                           SmallDeltas{"four_of_30_down", {-30, -30, -30, -30}, -1},
                                           SmallDeltas{"eight_of_15", {15, 15, 15, 15, 15, 15, 15, 15}, 1},
                                           SmallDeltas{"rest_dropped_at_a_turn", {90, -30, -30, -30}, 0},
                                           SmallDeltas{"turn_then_a_whole_notch", {90, -30, -30, -30, -30}, -1},
                                           SmallDeltas{"rest_kept_for_the_next", {90, 150}, 2},
                                           SmallDeltas{"two_notches_at_once", {240}, 2}),
                         test::NamedAfterCase());

TEST_F(WheelAndKeys, PixelDeltasScrollTheListByPixelsAndTheZoomByTheAngle) {
  for (int i = 0; i < 4; ++i) physical_wheel((*v)->preview().canvas(), 30, 40);
  EXPECT_EQ(moved(), -160);
  EXPECT_DOUBLE_EQ((*v)->preview().zoom(), 1.1);
  physical_wheel(v->tile_pictures()[0], -30, -25);
  EXPECT_EQ(moved(), -135);
}

TEST_F(WheelAndKeys, WithTheFocusInThePreviewATurnOnlyZooms) {
  v->app()->activateWindow();
  if (!QTest::qWaitForWindowActive(v->app())) GTEST_SKIP() << "no window activation on this platform";
  (*v)->preview().canvas()->setFocus();
  ASSERT_EQ(QApplication::focusWidget(), (*v)->preview().canvas());
  physical_wheel((*v)->thumbs().count_label(), -120);
  EXPECT_EQ(moved(), 0);
  physical_wheel((*v)->preview().canvas(), +120);
  EXPECT_DOUBLE_EQ((*v)->preview().zoom(), 1.1);
  EXPECT_EQ(moved(), 0);
}

TEST_F(WheelAndKeys, ATurnInAnotherWindowOfTheProgramScrollsTheList) {
  QSpinBox other;  // stands for a field of the settings dialog
  other.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
  physical_wheel(&other, -120);
  EXPECT_EQ(moved(), unit);
}

TEST_F(WheelAndKeys, TheWindowKeysActWhereverTheFocusIs) {
  v->app()->activateWindow();
  if (!QTest::qWaitForWindowActive(v->app())) GTEST_SKIP() << "no window activation on this platform";
  struct {
    QWidget* focus;
  } places[] = {{(*v)->parts().btn_start}, {(*v)->thumbs().today_chk()}, {(*v)->thumbs().thumb_canvas()}};
  for (auto p : places) {
    p.focus->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), p.focus);
    (*v)->controller().select_index(1);
    QTest::keyClick(p.focus, Qt::Key_Up);
    EXPECT_EQ((*v)->controller().selected_index(), 0) << p.focus->objectName().toStdString();
    QTest::keyClick(p.focus, Qt::Key_Home);
    EXPECT_EQ((*v)->controller().selected_index(), 19);
    QTest::keyClick(p.focus, Qt::Key_Down);
    EXPECT_EQ((*v)->controller().selected_index(), 19);
    QTest::keyClick(p.focus, Qt::Key_End);
    EXPECT_EQ((*v)->controller().selected_index(), 0);
    bar->setValue(500);
    QTest::keyClick(p.focus, Qt::Key_PageDown);
    EXPECT_EQ(moved(), 5 * unit) << p.focus->objectName().toStdString() << " bar " << bar->value() << " max "
                                 << bar->maximum();
    // Space toggles auto-refresh, never the focused button or check box.
    bool checked = (*v)->thumbs().today_chk()->isChecked();
    QTest::keyClick(p.focus, Qt::Key_Space);
    EXPECT_FALSE((*v)->controller().auto_refresh());
    QTest::keyClick(p.focus, Qt::Key_Space);
    EXPECT_TRUE((*v)->controller().auto_refresh());
    EXPECT_EQ((*v)->thumbs().today_chk()->isChecked(), checked);
  }
}

}  // namespace
}  // namespace orvante
