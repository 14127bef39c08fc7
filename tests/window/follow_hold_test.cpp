// Studying a picture while new ones come: the hold of the following
// (HOLD_SECONDS), the count while stopped, and the view kept from one
// picture to the next (KEEP_VIEW, the key L).
#include <gtest/gtest.h>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include <algorithm>
#include <functional>

#include "support/case_names.hpp"
#include "window/follow_hold.hpp"
#include "window/preview_geometry.hpp"
#include "window/status_line.hpp"
#include "window/view_fixture.hpp"

namespace orvante {
namespace {

using test::ViewFixture;

TEST(FollowText, NamesTheHoldTheCountsAndTheKeptView) {
  struct Case {
    bool following;
    std::optional<double> left;
    int held_new;
    std::optional<int> since_stop;
    bool kept;
    const char* text;
  } cases[] = {
      {true, std::nullopt, 0, std::nullopt, false, "auto-refresh on"},
      {false, std::nullopt, 0, std::nullopt, false, "auto-refresh stopped"},
      {true, 7.2, 3, std::nullopt, false, "auto-refresh on \u00b7 holding, 8 s more \u00b7 3 new"},
      {true, 0.01, 0, std::nullopt, false, "auto-refresh on \u00b7 holding, 1 s more \u00b7 0 new"},
      {true, 90.0, 1, std::nullopt, true, "auto-refresh on \u00b7 holding, 1 min more \u00b7 1 new \u00b7 view kept"},
      {false, std::nullopt, 0, 4, false, "auto-refresh stopped \u00b7 4 new since the stop"},
      {false, std::nullopt, 0, 0, true, "auto-refresh stopped \u00b7 0 new since the stop \u00b7 view kept"},
      // A hold is of the following: none while stopped, no stop count while on.
      {false, 5.0, 2, std::nullopt, false, "auto-refresh stopped"},
      {true, std::nullopt, 0, 6, false, "auto-refresh on"},
  };
  for (const Case& c : cases) {
    StatusInputs in;
    in.following = c.following;
    in.hold_seconds_left = c.left;
    in.held_new = c.held_new;
    in.new_since_stop = c.since_stop;
    in.view_kept = c.kept;
    EXPECT_EQ(follow_text(in).toStdString(), c.text);
  }
}

TEST(NewArrivals, CountsEachPictureOnceWhenFirstListedNewer) {
  auto at = [](int64_t s) { return std::optional<FileTime>(FileTime{s, 0}); };
  auto scan = [](std::initializer_list<std::optional<FileTime>> times) {
    ScanResult r;
    for (const auto& t : times) {
      std::string name = "f";
      name += std::to_string(r.size());
      r.push_back({fs::path(name), t});
    }
    return r;
  };
  NewArrivals n;
  n.begin(at(10));
  n.take(scan({at(12), at(11), at(10), at(9)}));
  EXPECT_EQ(n.count(), 2);
  // The two again, one more, and a file whose time could not be read.
  n.take(scan({at(13), at(12), std::nullopt, at(11)}));
  EXPECT_EQ(n.count(), 3);
  n.begin(std::nullopt);  // from an empty list: every picture is new
  n.take(scan({at(2), at(1)}));
  EXPECT_EQ(n.count(), 2);
}

TEST(KeptCentre, CarriesTheSamePixelHeldInsideThePicture) {
  struct {
    double f;
    int old_side, new_side;
    double expected;
  } carried[] = {{0.75, 2400, 2400, 0.75}, {0.75, 2400, 1200, 1.0}, {0.25, 2400, 1200, 0.5}, {0.5, 1200, 3000, 0.2},
                 {-0.3, 2400, 1200, 0.0},  {0.4, 0, 1200, 0.4},     {1.7, 2400, 0, 1.0}};
  for (auto c : carried)
    EXPECT_DOUBLE_EQ(carried_fraction(c.f, c.old_side, c.new_side), c.expected)
        << c.f << " " << c.old_side << " " << c.new_side;
  // The pan puts the fraction at the view's centre, and the centre read back
  // is that fraction.
  struct {
    int t, r;
    double f;
    int pan;
  } pans[] = {{900, 2700, 0.5, 0},     {900, 2700, 0.75, -675}, {900, 2700, 0.0, 1350},
              {901, 2700, 1.0, -1350}, {600, 600, 0.5, 0},      {100, 10, 0.0, 5}};
  for (auto c : pans) {
    const int pan = pan_for_centre(c.t, c.r, c.f);
    EXPECT_EQ(pan, c.pan) << c.t << " " << c.r << " " << c.f;
    EXPECT_NEAR(centre_fraction(c.t, centred_offset(c.t, c.r) + pan, c.r), c.f, 1.0 / c.r);
  }
}

QString follow_line(const ViewFixture& v) {
  v->refresh_status();
  return v->parts().status_line->follow_label->text();
}

// Twelve pictures, a hold of `seconds`; Down twice, a zoom, a drag and the
// list scrolled: the user studies the third newest.
struct Studying {
  explicit Studying(double seconds) : v(12, Record{{"HOLD_SECONDS", seconds}}) {
    EXPECT_TRUE(v.wait_drawn());
    QTest::keyClick(v.app(), Qt::Key_Down);
    QTest::keyClick(v.app(), Qt::Key_Down);
    studied = v->controller().files()[2];
    v->preview().on_zoom(+5);
    test::send_drag(v->preview().canvas(), {100, 100}, {130, 80});
    // Scrolled once the tiles have their pictures and so their heights.
    EXPECT_TRUE(ViewFixture::wait_for([&] { return v.all_thumbs_shown(); }));
    v->thumbs().thumb_scroll()->setValue(40);
    scrolled = v->thumbs().thumb_scroll()->value();
    EXPECT_GT(scrolled, 0);
  }
  // A new picture and a tick that lists it.
  void new_picture_and_tick() {
    v.add_picture();
    ASSERT_TRUE(v.after_scan([&] { v->controller().on_timer(); }));
  }
  ViewFixture v;
  fs::path studied;
  int scrolled = 0;
};

TEST(FollowHold, NewPicturesDuringAHoldKeepTheSelectionTheViewAndTheListPosition) {
  Studying s(60);
  ASSERT_EQ(s.v->preview().pan(), std::make_pair(30, -20));
  ASSERT_TRUE(s.v->controller().holding());
  s.new_picture_and_tick();
  // A notification's refresh holds as the tick's does.
  // (The system's own notification of a picture may start a refresh of its
  // own at any moment: the one that lists both pictures is waited for.)
  s.v.add_picture();
  s.v->controller().on_folder_change();
  ASSERT_TRUE(ViewFixture::wait_for(
      [&] { return s.v->controller().files().size() == 14u && !s.v->controller().scan_running(); }));
  EXPECT_EQ(s.v->controller().files()[0], s.v.made.back());  // the list itself follows
  ASSERT_TRUE(s.v->controller().selected_index());
  EXPECT_EQ(*s.v->controller().selected_index(), 4);
  EXPECT_EQ(s.v->controller().files()[*s.v->controller().selected_index()], s.studied);
  EXPECT_DOUBLE_EQ(s.v->preview().zoom(), 1.5);
  EXPECT_EQ(s.v->preview().pan(), std::make_pair(30, -20));
  EXPECT_EQ(s.v->thumbs().thumb_scroll()->value(), s.scrolled);
  EXPECT_TRUE(s.v->controller().holding());
  const QString line = follow_line(s.v);
  EXPECT_TRUE(line.startsWith("auto-refresh on \u00b7 holding, ")) << line.toStdString();
  EXPECT_TRUE(line.endsWith(" more \u00b7 2 new")) << line.toStdString();
}

struct HoldEnd {
  const char* name;
  double seconds;
  std::function<void(ViewFixture&)> act;
};

void PrintTo(const HoldEnd& c, std::ostream* os) { test::print_case(os, c.name, c.seconds); }

class HoldEnds : public ::testing::TestWithParam<HoldEnd> {};

TEST_P(HoldEnds, AndTheNewestIsSelectedAgainFitted) {
  QElapsedTimer since_touch;
  since_touch.start();
  Studying s(GetParam().seconds);
  s.new_picture_and_tick();
  if (GetParam().seconds >= 60) {
    ASSERT_EQ(s.v->controller().files()[*s.v->controller().selected_index()], s.studied);
  }
  GetParam().act(s.v);
  ASSERT_TRUE(ViewFixture::wait_for([&] {
    return !s.v->controller().holding() && s.v->controller().selected_index() == 0 &&
           s.v->controller().files().size() == 13 && s.v->controller().files()[0] == s.v.made.back();
  }));
  // A hold that ends by its time has lasted it.
  if (GetParam().seconds < 60) {
    EXPECT_GE(since_touch.elapsed(), 1000 * GetParam().seconds - 20);
  }
  EXPECT_DOUBLE_EQ(s.v->preview().zoom(), 1.0);
  EXPECT_EQ(s.v->preview().pan(), std::make_pair(0, 0));
  EXPECT_EQ(follow_line(s.v), "auto-refresh on");
}

INSTANTIATE_TEST_SUITE_P(
    Ways, HoldEnds,
    ::testing::Values(HoldEnd{"ByItsTime", 1, [](ViewFixture&) {}},
                      HoldEnd{"ByEnd", 60, [](ViewFixture& v) { QTest::keyClick(v.app(), Qt::Key_End); }},
                      HoldEnd{"BySpaceTwice", 60,
                              [](ViewFixture& v) {
                                QTest::keyClick(v.app(), Qt::Key_Space);
                                QTest::keyClick(v.app(), Qt::Key_Space);
                              }},
                      HoldEnd{"ByStart", 60,
                              [](ViewFixture& v) { QTest::mouseClick(v->parts().btn_start, Qt::LeftButton); }},
                      HoldEnd{"ByOpenLatest", 60,
                              [](ViewFixture& v) { QTest::mouseClick(v->parts().btn_open_latest, Qt::LeftButton); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FollowHold, WithoutTheKeyATickTakesTheSelectionBackAsBefore) {
  ViewFixture v(4);
  ASSERT_TRUE(v.wait_drawn());
  QTest::keyClick(v.app(), Qt::Key_Down);
  v->preview().on_zoom(+2);
  EXPECT_FALSE(v->controller().holding());
  v.add_picture();
  ASSERT_TRUE(v.after_scan([&] { v->controller().on_timer(); }));
  EXPECT_EQ(v->controller().selected_index(), 0);
  EXPECT_DOUBLE_EQ(v->preview().zoom(), 1.0);
  EXPECT_EQ(follow_line(v), "auto-refresh on");
}

TEST(StoppedCount, CountsThePicturesComeSinceTheStopWithoutRefreshingTheList) {
  ViewFixture v(2, Record{{"HOLD_SECONDS", 0}});
  ASSERT_TRUE(v.wait_drawn());
  v->controller().on_stop();
  EXPECT_EQ(follow_line(v), "auto-refresh stopped \u00b7 0 new since the stop");
  v.add_picture();
  v.add_picture();
  ASSERT_TRUE(v.after_scan([&] { v->controller().on_timer(); }));
  EXPECT_EQ(v->controller().files().size(), 2u);
  EXPECT_EQ(v->thumbs().count_label()->text(), "2 files");
  EXPECT_EQ(follow_line(v), "auto-refresh stopped \u00b7 2 new since the stop");
  // The same two at the next tick count once.
  ASSERT_TRUE(v.after_scan([&] { v->controller().on_timer(); }));
  EXPECT_EQ(follow_line(v), "auto-refresh stopped \u00b7 2 new since the stop");
  v->controller().on_start();
  ASSERT_TRUE(ViewFixture::wait_for([&] { return v->controller().files().size() == 4u; }));
  EXPECT_EQ(follow_line(v), "auto-refresh on");
}

TEST(StoppedCount, WithoutTheKeyAStoppedTickScansNothing) {
  ViewFixture v(2);
  v->controller().on_stop();
  const int started = v->controller().scans_started();
  v->controller().on_timer();
  EXPECT_EQ(v->controller().scans_started(), started);
  EXPECT_EQ(follow_line(v), "auto-refresh stopped");
}

// A window over pictures of the given sizes, oldest first, with a preview
// view of exactly 900 x 600; no notification of their writing selects the
// newest behind the test's back.
struct SizedView {
  SizedView(std::initializer_list<SizePair> sizes, Record extra) : v(0, with_notify_off(std::move(extra))) {
    for (SizePair s : sizes) v.add_picture(s.w, s.h);
    v->resize(1300, 900);
    v->preview().canvas()->setFixedSize(900, 600);
    v.refresh(true);
  }
  static Record with_notify_off(Record r) {
    r["WATCH_NOTIFY"] = false;
    return r;
  }
  // The source pixel at the view's centre, of a picture of `full` pixels.
  std::pair<double, double> centre(SizePair full) const {
    auto p = v->preview().drawn_placement();
    if (!p) return {-1, -1};
    return {centre_fraction(900, p->x0, p->rw) * full.w, centre_fraction(600, p->y0, p->rh) * full.h};
  }
  bool select_drawn(int idx) {
    v->controller().select_index(idx);
    return ViewFixture::wait_for([&] {
      const auto& pv = v->preview();
      return pv.settled() && pv.drawn_placement().has_value();
    });
  }
  ViewFixture v;
};

TEST(KeepView, ANewSelectionKeepsTheZoomAndTheCentreInThePicturesOwnPixels) {
  const SizePair big{2400, 1600}, small{1200, 800}, large{3000, 2000};
  // Newest first in the list: large at 0, small at 1, big at 2.
  SizedView sv({big, small, large}, Record{{"KEEP_VIEW", true}});
  ASSERT_TRUE(sv.select_drawn(2));
  sv.v->preview().on_zoom(+20);  // 3.0
  ASSERT_DOUBLE_EQ(sv.v->preview().zoom(), 3.0);
  // The centre on the big picture's pixel (1800, 500).
  auto p = sv.v->preview().drawn_placement();
  ASSERT_TRUE(p);
  sv.v->preview().set_pan({pan_for_centre(900, p->rw, 0.75), pan_for_centre(600, p->rh, 500.0 / 1600)});
  sv.v->render_preview();
  ASSERT_TRUE(ViewFixture::wait_for([&] { return sv.v->preview().settled(); }));
  auto [bx, by] = sv.centre(big);
  ASSERT_NEAR(bx, 1800, 2);
  ASSERT_NEAR(by, 500, 2);
  // The small one: the same pixel row, the column held at its right edge.
  ASSERT_TRUE(sv.select_drawn(1));
  EXPECT_DOUBLE_EQ(sv.v->preview().zoom(), 3.0);
  auto [sx, sy] = sv.centre(small);
  EXPECT_NEAR(sx, 1200, 2);
  EXPECT_NEAR(sy, 500, 2);
  // Drawn from the source's own pixels, as the zoom is: those in view (a
  // third of the picture's 1200 x 800 each way, half of it beyond the
  // picture's edge), not all of them.
  EXPECT_GT(sv.v->preview().sharp_source().held_bytes(), 0);
  EXPECT_LT(sv.v->preview().sharp_source().held_bytes(), 1200LL * 800 * 3 / 4);
  // And on to the large one from there.
  ASSERT_TRUE(sv.select_drawn(0));
  EXPECT_DOUBLE_EQ(sv.v->preview().zoom(), 3.0);
  auto [lx, ly] = sv.centre(large);
  EXPECT_NEAR(lx, 1200, 3);
  EXPECT_NEAR(ly, 500, 3);
  EXPECT_EQ(follow_line(sv.v), "auto-refresh on \u00b7 view kept");
}

TEST(KeepView, TheKeyLTogglesIt) {
  ViewFixture v(3);
  ASSERT_TRUE(v.wait_drawn());
  EXPECT_FALSE(v->controller().keeps_view());
  QTest::keyClick(v.app(), Qt::Key_L);
  EXPECT_TRUE(v->controller().keeps_view());
  EXPECT_EQ(follow_line(v), "auto-refresh on \u00b7 view kept");
  v->preview().on_zoom(+4);
  QTest::keyClick(v.app(), Qt::Key_Down);
  EXPECT_DOUBLE_EQ(v->preview().zoom(), 1.4);
  QTest::keyClick(v.app(), Qt::Key_L);
  EXPECT_FALSE(v->controller().keeps_view());
  QTest::keyClick(v.app(), Qt::Key_Down);
  EXPECT_DOUBLE_EQ(v->preview().zoom(), 1.0);
  EXPECT_EQ(follow_line(v), "auto-refresh on");
}

}  // namespace
}  // namespace orvante
