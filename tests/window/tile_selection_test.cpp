// The selected tile: its mark, and the keys that bring it into view.
#include <gtest/gtest.h>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "window/thumb_tile.hpp"
#include "window/view_fixture.hpp"

namespace orvante {
namespace {

using test::ViewFixture;

QList<QFrame*> tiles(App* app) {
  return app->thumbs().thumb_frame()->findChildren<QFrame*>("tile", Qt::FindDirectChildrenOnly);
}

// The tile's rectangle in the list's viewport.
QRect in_viewport(App* app, QFrame* tile) {
  return QRect(tile->mapTo(app->thumbs().thumb_canvas()->viewport(), QPoint(0, 0)), tile->size());
}

TEST(SelectedTile, CarriesItsMarkAndTheKeysScrollItJustIntoView) {
  ViewFixture v(12);
  ASSERT_TRUE(ViewFixture::wait_for([&] { return v.all_thumbs_shown(); }));
  App* app = v.app();
  const QRect viewport = app->thumbs().thumb_canvas()->viewport()->rect();
  ASSERT_LT(viewport.height(), tiles(app).last()->geometry().bottom());  // the list is longer than its view

  struct {
    int key;
    int expected;
  } presses[] = {{Qt::Key_Down, 1},  {Qt::Key_Down, 2}, {Qt::Key_Down, 3}, {Qt::Key_Down, 4},
                 {Qt::Key_Home, 11}, {Qt::Key_Up, 10},  {Qt::Key_End, 0},  {Qt::Key_Up, 0}};
  for (auto p : presses) {
    const int before = app->thumbs().thumb_scroll()->value();
    const bool was_visible = viewport.contains(in_viewport(app, tiles(app)[p.expected]));
    QTest::keyClick(app, Qt::Key(p.key));
    ASSERT_EQ(*app->controller().selected_index(), p.expected);
    QList<QFrame*> all = tiles(app);
    for (int i = 0; i < all.size(); ++i) EXPECT_EQ(tile_selected(all[i]), i == p.expected) << i;
    QRect r = in_viewport(app, all[p.expected]);
    EXPECT_TRUE(viewport.contains(r)) << p.expected;
    if (was_visible) {
      EXPECT_EQ(app->thumbs().thumb_scroll()->value(), before) << p.expected;
    } else {
      // Just enough: the tile and its 4 pixels of space at the edge it came in by.
      EXPECT_TRUE(r.bottom() + 4 == viewport.bottom() || r.top() - 4 == viewport.top()) << p.expected;
    }
    // The mark shows: the ring in `fg`, not in `border`.
    QImage look = all[p.expected]->grab().toImage();
    EXPECT_EQ(look.pixelColor(0, look.height() / 2), QColor("#ffffff"));
    EXPECT_EQ(all[(p.expected + 1) % all.size()]->grab().toImage().pixelColor(0, 10), QColor("#2f2f33"));
  }

  // A refresh still moves the list to its top, whatever the keys did.
  QTest::keyClick(app, Qt::Key_Home);
  ASSERT_GT(app->thumbs().thumb_scroll()->value(), 0);
  ASSERT_TRUE(v.refresh(false));
  EXPECT_EQ(app->thumbs().thumb_scroll()->value(), 0);
  EXPECT_TRUE(tile_selected(tiles(app)[11]));

  // A new picture followed (its selection is told before the tiles are
  // built): the new list's first tile carries the mark, and only it.
  v.add_picture();
  ASSERT_TRUE(v.refresh(true));
  ASSERT_EQ(*app->controller().selected_index(), 0);
  const QList<QFrame*> now = tiles(app);
  ASSERT_EQ(now.size(), 13);
  for (int i = 0; i < now.size(); ++i) EXPECT_EQ(tile_selected(now[i]), i == 0) << i;
}

// Thumbnails as wide as the pane allows: their tiles reach under the list's
// scroll bar. Bringing one into view moves the column up or down only; it
// never shifts sideways and cuts the selected tile's ring at its left.
TEST(SelectedTile, TheColumnNeverShiftsSideways) {
  ViewFixture v(12, Record::object(), 600, 300);
  ASSERT_TRUE(ViewFixture::wait_for([&] { return v.all_thumbs_shown(); }));
  App* app = v.app();
  QScrollBar* sideways = app->thumbs().thumb_canvas()->horizontalScrollBar();
  ASSERT_GT(tiles(app).first()->width() + 8, app->thumbs().thumb_canvas()->viewport()->width());
  for (int key : {Qt::Key_Home, Qt::Key_Down, Qt::Key_End, Qt::Key_Up, Qt::Key_Up, Qt::Key_Home}) {
    QTest::keyClick(app, Qt::Key(key));
    EXPECT_EQ(sideways->value(), 0) << key;
    EXPECT_EQ(in_viewport(app, tiles(app)[*app->controller().selected_index()]).x(), 4) << key;
  }
  // Nor when asked to by anything else.
  sideways->setValue(5);
  EXPECT_EQ(sideways->value(), 0);
}

}  // namespace
}  // namespace orvante
