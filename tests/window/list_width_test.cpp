// The width the list's thumbnails are asked for over the window's first
// seconds, and what the left pane's top bar shows at its narrowest.
#include <gtest/gtest.h>
#include <QCheckBox>
#include <QLabel>
#include <QScrollArea>
#include <QTest>

#include <set>

#include "pipeline/rendition.hpp"
#include "support/case_names.hpp"
#include "window/view_fixture.hpp"

namespace orvante {
namespace {

using test::ViewFixture;

struct FirstFillCase {
  const char* name;
  Record left_width;  // null: no LEFT_WIDTH in the record
  int thumb_width;
};

void PrintTo(const FirstFillCase& c, std::ostream* os) { test::print_case(os, c.name, c.left_width); }

class FirstFill : public ::testing::TestWithParam<FirstFillCase> {};

// The first refresh runs before the sash is placed and the next one after
// it: both ask for the same thumbnails, so each picture is made once.
TEST_P(FirstFill, MakesEachThumbnailOnceAtThePlacedPaneWidth) {
  const FirstFillCase& c = GetParam();
  Record extra = Record::object();
  if (!c.left_width.is_null()) extra["LEFT_WIDTH"] = c.left_width;
  ViewFixture v(4, extra);  // lists again once the sash is placed
  ASSERT_TRUE(ViewFixture::wait_for([&] { return v.all_thumbs_shown(); }));
  EXPECT_EQ(v->thumb_target_width(), c.thumb_width);
  std::set<std::string> expected, made;
  for (const fs::path& f : v->controller().files()) expected.insert(compute_hash(f, {c.thumb_width, 160}) + ".jpg");
  for (const auto& entry : fs::directory_iterator(paths().THUMB_DIR)) made.insert(entry.path().filename().string());
  EXPECT_EQ(made, expected);
}

INSTANTIATE_TEST_SUITE_P(Stored, FirstFill,
                         ::testing::Values(FirstFillCase{"absent", nullptr, 184}, FirstFillCase{"wide", 300, 240},
                                           FirstFillCase{"below_minimum", 100, 134}),
                         test::NamedAfterCase());

// At the pane's minimum the check box keeps its whole text beside the count.
TEST(TopBar, AtTheNarrowestPaneShowsTheWholeCheckBoxAndCount) {
  ViewFixture v(3, Record{{"LEFT_WIDTH", 150}});
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  QCheckBox* chk = v->thumbs().today_chk();
  QWidget* bar = chk->parentWidget();
  ASSERT_EQ(v->parts().left_frame->width(), 150);
  EXPECT_GE(chk->width(), chk->sizeHint().width());
  EXPECT_LE(chk->geometry().right() + 1, bar->width() - 8);
  EXPECT_GE(v->thumbs().count_label()->width(), v->thumbs().count_label()->sizeHint().width());
  EXPECT_EQ(v->thumbs().count_label()->x(), 8);
  EXPECT_LT(v->thumbs().count_label()->geometry().right(), chk->x());
}

}  // namespace
}  // namespace orvante
