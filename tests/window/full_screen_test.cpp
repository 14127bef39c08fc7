// F11 and Esc: the one preview moved into a full-screen window of its own
// and back, with the keys, the wheel, the drag and the following of new
// pictures working there; PREVIEW_SCREEN naming a screen that is not there.
#include <gtest/gtest.h>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QWheelEvent>

#include "window/full_screen.hpp"
#include "window/view_fixture.hpp"

namespace orvante {
namespace {

using test::ViewFixture;

void wheel_in(QWidget* w) {
  static quint64 stamp = 5000;
  QPointF pos(w->width() / 2.0, w->height() / 2.0);
  QWheelEvent e(pos, w->mapToGlobal(pos), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                false);
  e.setTimestamp(stamp += 16);
  qApp->notify(w, &e);
}

int lines_with(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(FullScreen, F11ShowsTheOnePreviewAloneOnItsScreenAndEscBringsItBack) {
  ViewFixture v(3);
  ASSERT_TRUE(v.wait_drawn());
  PreviewCanvas* canvas = v->preview().canvas();
  // Esc in the window has no meaning of ours: nothing moves.
  QTest::keyClick(v.app(), Qt::Key_Escape);
  EXPECT_EQ(canvas->window(), v.app());

  QTest::keyClick(v.app(), Qt::Key_F11);
  FullScreenPreview* full = v->full_screen();
  ASSERT_NE(full, nullptr);
  EXPECT_EQ(canvas->window(), full);
  EXPECT_TRUE(full->isVisible());
  EXPECT_TRUE(full->windowState() & Qt::WindowFullScreen);
  EXPECT_EQ(full->screen(), v->screen());
  ASSERT_TRUE(ViewFixture::wait_for([&] { return canvas->size() == v->screen()->geometry().size(); }))
      << canvas->width() << " x " << canvas->height();
  // Drawn again at the whole screen's size: 120 x 80 fitted into 1920 x 1200.
  ASSERT_TRUE(ViewFixture::wait_for([&] { return v->preview().settled() && canvas->item_size() == QSize(1800, 1200); }))
      << canvas->item_size().width() << " x " << canvas->item_size().height();

  // The keys of the window, served by the full-screen one.
  QTest::keyClick(full, Qt::Key_Down);
  EXPECT_EQ(v->controller().selected_index(), 1);
  QTest::keyClick(full, Qt::Key_Up);
  EXPECT_EQ(v->controller().selected_index(), 0);
  // The wheel zooms and the drag pans the same preview.
  wheel_in(canvas);
  EXPECT_DOUBLE_EQ(v->preview().zoom(), 1.1);
  test::send_drag(canvas, {400, 400}, {440, 420});
  EXPECT_EQ(v->preview().pan(), std::make_pair(40, 20));

  // A new picture is followed there.
  const fs::path newest = v.add_picture();
  ASSERT_TRUE(v.refresh(true));
  ASSERT_TRUE(v.wait_drawn());
  EXPECT_EQ(v->controller().files()[0], newest);
  EXPECT_EQ(v->controller().selected_index(), 0);
  EXPECT_EQ(canvas->window(), full);
  EXPECT_TRUE(test::close_colour(v.drawn_colour(), test::picture_colour(3)));

  QTest::keyClick(full, Qt::Key_Escape);
  EXPECT_EQ(canvas->window(), v.app());
  EXPECT_EQ(canvas->parentWidget(), v->parts().right_frame);
  EXPECT_FALSE(full->isVisible());
  ASSERT_TRUE(ViewFixture::wait_for([&] { return canvas->size() == v->parts().right_frame->contentsRect().size(); }));
  ASSERT_TRUE(v.wait_drawn());
  // F11 goes there and back too.
  QTest::keyClick(v.app(), Qt::Key_F11);
  EXPECT_EQ(canvas->window(), full);
  QTest::keyClick(full, Qt::Key_F11);
  EXPECT_EQ(canvas->window(), v.app());
}

TEST(FullScreen, ClosingTheFullScreenWindowOrTheProgramPutsThePreviewBack) {
  ViewFixture v(1);
  ASSERT_TRUE(v.wait_drawn());
  QTest::keyClick(v.app(), Qt::Key_F11);
  ASSERT_TRUE(v->preview_full_screen());
  v->full_screen()->close();
  EXPECT_FALSE(v->preview_full_screen());
  EXPECT_EQ(v->preview().canvas()->window(), v.app());

  QTest::keyClick(v.app(), Qt::Key_F11);
  ASSERT_TRUE(v->preview_full_screen());
  v->on_close();
  EXPECT_EQ(v->preview().canvas()->parentWidget(), v->parts().right_frame);
}

struct ScreenCase {
  const char* name;
  Record value;
  int log_lines;
};

class PreviewScreen : public ::testing::TestWithParam<ScreenCase> {};

TEST_P(PreviewScreen, AScreenThatIsNotThereFallsBackToTheWindowsWithOneLogLine) {
  ViewFixture v(1, Record{{"PREVIEW_SCREEN", GetParam().value}});
  ASSERT_TRUE(v.wait_drawn());
  ASSERT_EQ(QGuiApplication::screens().size(), 1);
  for (int round = 0; round < 2; ++round) {
    QTest::keyClick(v.app(), Qt::Key_F11);
    ASSERT_TRUE(v->preview_full_screen());
    EXPECT_EQ(v->full_screen()->screen(), QGuiApplication::screens()[0]);
    QTest::keyClick(v->full_screen(), Qt::Key_Escape);
  }
  EXPECT_EQ(lines_with(v.harness->log_text(), "PREVIEW_SCREEN"), GetParam().log_lines) << v.harness->log_text();
}

INSTANTIATE_TEST_SUITE_P(Numbers, PreviewScreen,
                         ::testing::Values(ScreenCase{"first", 1, 0}, ScreenCase{"second", 2, 1},
                                           ScreenCase{"none", 0, 1}, ScreenCase{"text", "2", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvante
