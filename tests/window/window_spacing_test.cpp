// The window's spacing measured from the laid-out widgets and their pixels:
// each space is counted from the inner edge of its frame's 1-pixel ring.
#include <gtest/gtest.h>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>

#include <QHash>
#include <algorithm>
#include <cmath>

#include "window/view_fixture.hpp"

namespace orvante {
namespace {

using test::ViewFixture;

// The space between the inside of framed's 1-pixel ring and inner, on each side.
QMargins space_inside_ring(const QWidget* inner, const QWidget* framed) {
  const QRect r(inner->mapTo(framed, QPoint(0, 0)), inner->size());
  return {r.left() - 1, r.top() - 1, framed->width() - 1 - (r.right() + 1), framed->height() - 1 - (r.bottom() + 1)};
}

const Record kTheme{
    {"THEME",
     {{"bg", "#101012"}, {"fg", "#ffffff"}, {"panel", "#1a1a1d"}, {"accent", "#2a2a2e"}, {"border", "#ff0000"}}}};

TEST(WindowSpacing, HeaderFooterTilesAndPreviewSitAtTheirSpaceFromTheRing) {
  ViewFixture v(2, kTheme);
  ASSERT_TRUE(ViewFixture::wait_for([&] { return v.all_thumbs_shown(); }));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  App* app = v.app();
  auto* title = app->findChild<QLabel*>("title");
  auto* header = app->findChild<QWidget*>("header");
  auto* footer = app->findChild<QWidget*>("footer");
  ASSERT_TRUE(title && header && footer);

  const QMargins header_space = space_inside_ring(title, header);
  EXPECT_EQ(header_space.top(), 6);
  EXPECT_EQ(header_space.bottom(), 6);

  for (QPushButton* b : {app->parts().btn_start, app->parts().btn_stop, app->parts().btn_settings,
                         app->parts().btn_open_latest, app->parts().btn_quit}) {
    const QMargins s = space_inside_ring(b, footer);
    EXPECT_EQ(s.top(), 8) << b->text().toStdString();
    EXPECT_EQ(s.bottom(), 8) << b->text().toStdString();
  }
  EXPECT_EQ(space_inside_ring(app->parts().btn_start, footer).left(), 8);
  // 8 to the right of one button and 8 to the left of the next.
  EXPECT_EQ(app->parts().btn_stop->x() - (app->parts().btn_start->x() + app->parts().btn_start->width()), 16);

  auto tiles = app->thumbs().thumb_frame()->findChildren<QFrame*>("tile", Qt::FindDirectChildrenOnly);
  ASSERT_EQ(tiles.size(), 2);
  for (QFrame* tile : tiles) EXPECT_EQ(space_inside_ring(tile, app->parts().left_frame).left(), 4);
  // Above the first tile: 4 pixels below the top of the list's canvas.
  EXPECT_EQ(tiles[0]->mapTo(app->thumbs().thumb_canvas(), QPoint(0, 0)).y(), 4);
  // The canvas and the top bar fill the pane inside its ring.
  EXPECT_EQ(space_inside_ring(app->thumbs().thumb_canvas(), app->parts().left_frame).left(), 0);
  EXPECT_EQ(space_inside_ring(app->thumbs().thumb_canvas(), app->parts().left_frame).bottom(), 0);

  // The preview fills its pane up to the ring: no panel-coloured gap.
  EXPECT_EQ(space_inside_ring(app->preview().canvas(), app->parts().right_frame), QMargins(0, 0, 0, 0));
  // Sampled with the canvas empty: the selected picture (or its stand-in)
  // may cover the canvas's edges, and the gap is what is measured here.
  app->preview().canvas()->clear();
  const QImage pane = app->parts().right_frame->grab().toImage();
  const int mid = pane.height() / 2;
  EXPECT_EQ(pane.pixelColor(0, mid), QColor("#ff0000"));
  EXPECT_EQ(pane.pixelColor(1, mid), QColor("#101012"));
  EXPECT_EQ(pane.pixelColor(pane.width() - 2, mid), QColor("#101012"));

  // The header's pixels: ring, then the panel down to the label.
  const QImage head = header->grab().toImage();
  EXPECT_EQ(head.pixelColor(head.width() / 2, 0), QColor("#ff0000"));
  EXPECT_EQ(head.pixelColor(2, 1), QColor("#1a1a1d"));
}

double luminance(QColor c) {
  auto lin = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
  return 0.2126 * lin(c.redF()) + 0.7152 * lin(c.greenF()) + 0.0722 * lin(c.blueF());
}

double contrast(QColor a, QColor b) {
  double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The platform's box with its tick, and the label in the theme's `fg`.
TEST(TodayOnlyCheckBox, ItsTickStandsOutFromItsBoxAndItsTextTakesTheForeground) {
  Record theme = kTheme;
  theme["THEME"]["fg"] = "#00ff00";
  ViewFixture v(0, theme);
  QCheckBox* chk = v->thumbs().today_chk();
  chk->setChecked(true);
  QStyleOptionButton opt;
  opt.initFrom(chk);
  opt.text = chk->text();
  opt.state |= QStyle::State_On;
  const QRect box = chk->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &opt, chk);
  const QImage look = chk->grab().toImage();
  ASSERT_FALSE(box.isEmpty());

  // Inside the box's frame: its fill (the commonest colour) and the tick.
  QHash<QRgb, int> counts;
  const QRect inner = box.adjusted(2, 2, -2, -2);
  for (int y = inner.top(); y <= inner.bottom(); ++y)
    for (int x = inner.left(); x <= inner.right(); ++x) ++counts[look.pixel(x, y)];
  QRgb fill = counts.begin().key();
  for (auto it = counts.begin(); it != counts.end(); ++it)
    if (it.value() > counts[fill]) fill = it.key();
  double best = 1;
  for (auto it = counts.begin(); it != counts.end(); ++it)
    best = std::max(best, contrast(QColor(it.key()), QColor(fill)));
  EXPECT_GE(best, 4.5) << "fill " << QColor(fill).name().toStdString();

  // The label's text is drawn in fg.
  bool fg_seen = false;
  for (int y = 0; y < look.height(); ++y)
    for (int x = box.right() + 1; x < look.width(); ++x)
      fg_seen = fg_seen || test::close_colour(look.pixelColor(x, y), QColor("#00ff00"), 24);
  EXPECT_TRUE(fg_seen);
}

}  // namespace
}  // namespace orvante
