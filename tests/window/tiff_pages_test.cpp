// libvips (through GLib) first: Qt's "signals" macro breaks GLib's headers.
#include <vips/vips8>

#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include <chrono>
#include <vector>

#include "pipeline/image_decode.hpp"
#include "scan/picture_format.hpp"
#include "window/status_line.hpp"
#include "window/view_fixture.hpp"

namespace orvante {
namespace {

using test::ViewFixture;

// Three pages of 120 x 80 grey, each its own value; the newest picture.
fs::path add_pages(ViewFixture& v, const std::vector<double>& values) {
  std::vector<vips::VImage> pages;
  for (double value : values)
    pages.push_back((vips::VImage::black(120, 80) + value)
                        .cast(VIPS_FORMAT_UCHAR)
                        .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_B_W)));
  vips::VImage all = vips::VImage::arrayjoin(pages, vips::VImage::option()->set("across", 1));
  all.set("page-height", 80);
  const fs::path p = v.watch / "pages.tif";
  all.tiffsave(vips_file_name(p).c_str());
  fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::seconds(10));
  return p;
}

struct TiffPages : ::testing::Test {
  void TearDown() override { take_extra_suffixes({}); }
};

TEST_F(TiffPages, BracketsStepThroughThePagesWithinTheirCount) {
  // Without notifications: the TIFF is written in place, and the refresh its
  // notification starts would select it anew (at its first page) at any
  // moment of the steps.
  ViewFixture v(1, Record{{"EXTRA_EXTENSIONS", Record::array({".tif"})}, {"WATCH_NOTIFY", false}});
  const std::vector<double> values = {30, 130, 230};
  add_pages(v, values);
  ASSERT_TRUE(v.refresh(true));
  ASSERT_EQ(v->controller().files().size(), 2u);
  auto shows = [&](int page) {
    const QString line = QString("page %1 / 3").arg(page + 1);
    return ViewFixture::wait_for([&] {
      return v.wait_drawn() &&
             test::close_colour(v.drawn_colour(), QColor(values[page], values[page], values[page]), 8) &&
             v->parts().status_line->picture_label->text().contains(line);
    });
  };
  ASSERT_TRUE(shows(0));
  struct Step {
    Qt::Key key;
    int page;
  } steps[] = {{Qt::Key_BracketLeft, 0},
               {Qt::Key_BracketRight, 1},
               {Qt::Key_BracketRight, 2},
               {Qt::Key_BracketRight, 2},
               {Qt::Key_BracketLeft, 1}};
  for (const Step& s : steps) {
    QTest::keyClick(v.app(), s.key);
    EXPECT_EQ(v->preview().page(), s.page);
    EXPECT_TRUE(shows(s.page)) << "page " << s.page;
  }
  // Another picture has one page and no page count; back, the first page.
  QTest::keyClick(v.app(), Qt::Key_Down);
  ASSERT_TRUE(ViewFixture::wait_for([&] {
    const QString label = v->parts().status_line->picture_label->text();
    return v.wait_drawn() && !label.isEmpty() && !label.contains("pages.tif");
  }));
  EXPECT_FALSE(v->parts().status_line->picture_label->text().contains("page"));
  QTest::keyClick(v.app(), Qt::Key_BracketRight);
  EXPECT_EQ(v->preview().page(), 0);
  QTest::keyClick(v.app(), Qt::Key_Up);
  EXPECT_TRUE(shows(0));
}

}  // namespace
}  // namespace orvante
