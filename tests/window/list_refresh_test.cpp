// The list's scans off the UI thread: the window answers while a scan runs,
// a tick during a running scan starts none, and a result that a newer
// request made obsolete is dropped.
#include <gtest/gtest.h>
#include <QCheckBox>
#include <QPushButton>

#include "pipeline/rendition.hpp"
#include "settings/settings_json.hpp"
#include "support/case_names.hpp"
#include "support/held_share.hpp"
#include "support/platform.hpp"
#include "window/view_fixture.hpp"

namespace orvante {
namespace {

using test::HeldShare;
using test::ViewFixture;

// A window over its own pictures and a second folder whose walk hangs.
class HeldScan : public ::testing::Test {
 public:
  HeldScan()
      : v(3, Record::object(), 120, 80, true,
          ScanSeams{.folder_walk = share.seam(), .canonical_read = canonical.seam()}) {
    share.set(false);
    canonical.set(false);
    test::write_jpeg(held / "held" / "h.jpg", 20, 20, Qt::blue);
    folders = {(held / "held").string(), v.watch.path().string()};
  }
  ~HeldScan() override {
    share.set(false);
    canonical.set(false);
  }
  HeldScan(const HeldScan&) = delete;
  HeldScan& operator=(const HeldScan&) = delete;

  // A tick's scan over both folders, from position 2, with the share held.
  void tick_with_the_share_held() {
    share.set(true);
    v->controller().settings().set("WATCH_FOLDERS", Record::array({folders[0], folders[1]}));
    v->controller().select_index(2);
    v->controller().on_timer();
    ASSERT_TRUE(v->controller().scan_running());
  }

  // Given to the window's scans; each test holds what it needs.
  HeldShare share;
  test::HeldCanonical canonical;
  ViewFixture v;
  test::TempDir held;
  std::vector<std::string> folders;
};

TEST_F(HeldScan, ASecondTickDuringARunningScanStartsNone) {
  const int started = v->controller().scans_started();
  const int applied = v->controller().scans_applied();
  tick_with_the_share_held();
  // The window answers meanwhile: a key acts at once.
  QTest::keyClick(v.app(), Qt::Key_Up);
  EXPECT_EQ(v->controller().selected_index(), 1);
  v->controller().on_timer();
  EXPECT_EQ(v->controller().scans_started(), started + 1);
  // The hung folder is left out; the running scan's result serves both ticks.
  ASSERT_TRUE(ViewFixture::wait_for([&] { return v->controller().scans_applied() > applied; }));
  EXPECT_EQ(v->controller().scans_applied(), applied + 1);
  EXPECT_EQ(v->controller().files().size(), 3u);
  EXPECT_EQ(v->controller().selected_index(), 0);
  EXPECT_EQ(share.caught(), 1);
}

// A share that answered its last walk stops answering in the next one at the
// canonical path of a file it listed: each tick still brings the local
// folder's new picture, and only the caught walk's thread stays.
TEST_F(HeldScan, AShareCaughtAtACanonicalPathHoldsBackNoTick) {
  // Older than the local pictures: where its last walk stands in, it stands last.
  fs::last_write_time(held / "held" / "h.jpg", fs::file_time_type::clock::now() - std::chrono::hours(1));
  v->controller().settings().set("WATCH_FOLDERS", Record::array({folders[0], folders[1]}));
  ASSERT_TRUE(v.refresh(true));
  ASSERT_EQ(v->controller().files().size(), 4u);
  ASSERT_TRUE(ViewFixture::wait_for([&] { return v.harness->scan_work.running() == 0; }));
  canonical.set(true);
  for (int tick = 0; tick < 3; ++tick) {
    const fs::path fresh = v.add_picture();
    v->controller().on_timer();
    // Within the patience of a scan, far within the ticks' interval.
    EXPECT_TRUE(ViewFixture::wait_for(
        [&] { return !v->controller().files().empty() && v->controller().files().front() == fresh; }, 5000))
        << "tick " << tick;
  }
  EXPECT_TRUE(ViewFixture::wait_for([&] { return v.harness->scan_work.running() == 1; }, 5000))
      << v.harness->scan_work.running();
}

struct Change {
  const char* name;
  void (*make)(HeldScan& t);
};

void PrintTo(const Change& c, std::ostream* os) { test::print_case(os, c.name); }

class ObsoleteResult : public HeldScan, public ::testing::WithParamInterface<Change> {};

TEST_P(ObsoleteResult, IsDroppedForTheNewerRequest) {
  const int applied = v->controller().scans_applied();
  const int dropped = v->controller().scans_dropped();
  tick_with_the_share_held();
  GetParam().make(*this);
  ASSERT_TRUE(ViewFixture::wait_for([&] { return v->controller().scans_applied() > applied; }));
  EXPECT_EQ(v->controller().scans_applied(), applied + 1);
  // Let the held walk answer: the obsolete scan ends and nothing of it shows.
  share.set(false);
  ASSERT_TRUE(ViewFixture::wait_for([&] { return v->controller().scans_dropped() > dropped; }));
  EXPECT_EQ(v->controller().scans_applied(), applied + 1);
  EXPECT_EQ(v->controller().files(), (std::vector<fs::path>{v.made[2], v.made[1], v.made[0]})) << GetParam().name;
  // The tick's move to the newest picture is made by the newer scan.
  EXPECT_EQ(v->controller().selected_index(), 0) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(Changes, ObsoleteResult,
                         ::testing::Values(Change{"folders_replaced",
                                                  [](HeldScan& t) {
                                                    t.v->controller().settings().set("WATCH_FOLDERS",
                                                                                     Record::array({t.folders[1]}));
                                                    t.v->controller().refresh_list(false);
                                                  }},
                                           Change{"today_only_flipped",
                                                  [](HeldScan& t) { t.v->thumbs().today_chk()->setChecked(true); }}),
                         test::NamedAfterCase());

}  // namespace
}  // namespace orvante

namespace orvante {
namespace {

using test::HeldRendition;

Record read_config(const fs::path& file) {
  Result<Record> r = parse_json(test::read_file(file));
  EXPECT_TRUE(r.ok()) << r.error();
  return r.ok() ? *r : Record::object();
}

// Quit while a scan and a rendition are caught in a share that does not
// answer: the window goes at once, the settings are saved, the cache is
// deleted, and the caught rendition writes nothing once it is let go. The
// same rendition without the close is written (the case that can fail).
class CaughtAtQuit : public HeldScan, public ::testing::WithParamInterface<bool> {};

TEST_P(CaughtAtQuit, QuitEndsAtOnceAndNothingIsWrittenAfter) {
  const bool quit = GetParam();
  share.set(true);
  HeldRendition rendition;
  v->loader().set_before_rendition_write(rendition.seam());
  v->controller().settings().set("WATCH_FOLDERS", Record::array({folders[0], folders[1]}));
  v->controller().on_timer();
  ASSERT_TRUE(v->controller().scan_running());
  const fs::path caught_src = held / "held" / "h.jpg";
  const fs::path made = paths().PREV_DIR / (compute_hash(caught_src, preview_box(100, 100)) + ".jpg");
  v->loader().request_preview(caught_src, 100, 100);
  ASSERT_TRUE(ViewFixture::wait_for([&] { return rendition.caught() == 1; }));

  const fs::path workdir = v.harness->dir.path();
  if (quit) {
    QPointer<App> app(v.app());
    QTest::mouseClick(v->parts().btn_quit, Qt::LeftButton);
    ASSERT_TRUE(ViewFixture::wait_for([&] { return app.isNull(); }, 2000));
    EXPECT_FALSE(fs::exists(workdir / "cache"));
    Record saved = read_config(workdir / "config.json");
    EXPECT_EQ(test::read_file(workdir / "config.json"), write_settings_text(saved, test::kEol));
    EXPECT_EQ(saved["WATCH_FOLDERS"], Record::array({folders[0], folders[1]}));
  }
  rendition.set(false);
  share.set(false);
  // Bounded: with the close the file never comes.
  const bool written = ViewFixture::wait_for([&] { return fs::exists(made); }, quit ? 1500 : 30000);
  EXPECT_EQ(written, !quit);
  if (quit) {
    EXPECT_FALSE(fs::exists(workdir / "cache"));
  }
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutQuit, CaughtAtQuit, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "Quit" : "NoQuit");
                         });

}  // namespace
}  // namespace orvante
