// A picture that cannot be shown says why: its tile's mark and tooltip, the
// preview's text in its place, the status line, and one log line.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include "settings/app_paths.hpp"
#include "support/case_names.hpp"
#include "support/temp_dir.hpp"
#include "window/preview_pane.hpp"
#include "window/status_line.hpp"
#include "window/thumb_tile.hpp"
#include "window/view_fixture.hpp"

namespace orvante {
namespace {

using test::ViewFixture;
using ::testing::HasSubstr;

struct BrokenCase {
  const char* name;
  const char* fixture;  // from the test data, or "" for `bytes`
  std::string bytes;
  const char* reason;  // what the decoder said: a piece of it
};

void PrintTo(const BrokenCase& c, std::ostream* os) {
  test::print_case(os, c.name, *c.fixture ? std::string(c.fixture) : c.bytes);
}

class BrokenPicture : public ::testing::TestWithParam<BrokenCase> {};

size_t lines_naming(const std::string& log, const std::string& what) {
  size_t n = 0;
  for (size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1)) ++n;
  return n;
}

TEST_P(BrokenPicture, SaysWhyInItsTileThePreviewAndTheStatusLineAndIsLoggedOnce) {
  const BrokenCase& c = GetParam();
  // Without folder notifications: the refresh the new file would bring could
  // select the newest again after the key below.
  ViewFixture v(2, Record{{"WATCH_NOTIFY", false},
                          {"THEME",
                           {{"bg", "#101012"},
                            {"fg", "#00ff00"},
                            {"panel", "#1a1a1d"},
                            {"accent", "#2a2a2e"},
                            {"border", "#2f2f33"}}}});
  const fs::path broken = v.watch / "newest broken.jpg";
  if (*c.fixture)
    fs::copy_file(fs::path(ORVANTE_TEST_DATA) / c.fixture, broken);
  else
    test::write_file(broken, c.bytes);
  ASSERT_TRUE(v.refresh(true));
  ASSERT_EQ(v->controller().files().front(), broken);
  ASSERT_EQ(v->controller().selected_index(), std::optional<int>(0));

  // The tile: a mark where the thumbnail would be, the reason as tooltip.
  QFrame* tile = v->thumbs().thumb_frame()->findChildren<QFrame*>("tile", Qt::FindDirectChildrenOnly).first();
  ASSERT_TRUE(ViewFixture::wait_for([&] { return !tile_broken_reason(tile).isEmpty(); }));
  const std::string reason = tile_broken_reason(tile).toStdString();
  EXPECT_THAT(reason, HasSubstr(c.reason));
  EXPECT_THAT(tile->toolTip().toStdString(), HasSubstr(broken.string() + "\n" + reason));
  EXPECT_FALSE(tile->findChild<QLabel*>("tile_picture")->text().isEmpty());

  // The preview: the reason where the picture would be, in the theme's fg.
  ASSERT_TRUE(ViewFixture::wait_for([&] { return !v->preview().message_text().isEmpty(); }));
  EXPECT_THAT(v->preview().message_text().toStdString(), HasSubstr("newest broken.jpg cannot be shown"));
  EXPECT_THAT(v->preview().message_text().toStdString(), HasSubstr(reason));
  EXPECT_FALSE(v->preview().canvas()->has_item());
  const QImage view = v->preview().canvas()->grab().toImage();
  int fg_pixels = 0;
  for (int y = 0; y < view.height(); y += 2)
    for (int x = 0; x < view.width(); x += 2) fg_pixels += view.pixelColor(x, y) == QColor("#00ff00");
  EXPECT_GT(fg_pixels, 10);
  EXPECT_EQ(view.pixelColor(2, 2), QColor("#101012"));

  // The status line names it.
  ASSERT_TRUE(ViewFixture::wait_for([&] {
    return v->parts().status_line->picture_label->text().contains("cannot be shown: " + tile_broken_reason(tile));
  }));
  EXPECT_THAT(v->parts().status_line->picture_label->toolTip().toStdString(), HasSubstr(reason));

  // Thumbnail and preview failed, and a refresh asked again: one line, with
  // the decoder's own reason.
  ASSERT_TRUE(v.refresh(true));
  ASSERT_TRUE(v.drain_thumbs());
  ASSERT_TRUE(v.drain_previews());
  const std::string log = v.harness->log_text();
  EXPECT_EQ(lines_naming(log, "cache save error for " + broken.string() + ": " + reason), 1u) << log;
  EXPECT_EQ(lines_naming(log, broken.string()), 1u) << log;

  // Selecting a good picture takes the text away.
  QTest::keyClick(v.app(), Qt::Key_Down);
  ASSERT_TRUE(v.wait_drawn());
  EXPECT_TRUE(v->preview().message_text().isEmpty());
  EXPECT_THAT(v->parts().status_line->picture_label->text().toStdString(),
              ::testing::Not(HasSubstr("cannot be shown")));
}

// A failure that passes without the file changing (an instrument that held
// its picture without sharing lets go; here a thumbnail folder that could
// not be written is freed): the unchanged list's next refresh asks again,
// and the tile shows its picture without a mark.
TEST(BrokenTile, ShowsItsPictureAtTheNextRefreshOnceTheFaultHasPassed) {
  ViewFixture v(1, Record{{"WATCH_NOTIFY", false}});
  ASSERT_TRUE(v.refresh(true));
  ASSERT_TRUE(v.drain_thumbs());
  fs::remove_all(paths().THUMB_DIR);
  test::write_file(paths().THUMB_DIR, "a file where the folder belongs");
  // A second picture rebuilds the list; neither thumbnail can be written.
  v.add_picture();
  ASSERT_TRUE(v.refresh(true));
  QFrame* tile = v->thumbs().thumb_frame()->findChildren<QFrame*>("tile", Qt::FindDirectChildrenOnly).first();
  ASSERT_TRUE(ViewFixture::wait_for([&] { return !tile_broken_reason(tile).isEmpty(); }));

  fs::remove(paths().THUMB_DIR);
  ASSERT_TRUE(v.refresh(false));
  auto* picture = tile->findChild<QLabel*>("tile_picture");
  EXPECT_TRUE(ViewFixture::wait_for([&] { return !picture->pixmap().isNull(); })) << picture->text().toStdString();
  EXPECT_TRUE(tile_broken_reason(tile).isEmpty());
  EXPECT_THAT(tile->toolTip().toStdString(), ::testing::Not(HasSubstr("\n")));
}

INSTANTIATE_TEST_SUITE_P(Files, BrokenPicture,
                         ::testing::Values(BrokenCase{"text", "text-named.jpg", "", "not a BMP, JPEG or PNG file"},
                                           // libvips 8.14: "Premature end of JPEG file";
                                           // 8.18 (the Windows build): "premature end of JPEG image".
                                           BrokenCase{"cut_header", "truncated-header.jpg", "",
                                                      "remature end of JPEG "},
                                           BrokenCase{"cut_signature", "", std::string("\x89PNG\r\n", 6),
                                                      "file ends after 6 bytes, inside the PNG signature"}),
                         test::NamedAfterCase());

}  // namespace
}  // namespace orvante
