// Change notifications: a picture saved into a watch folder (or a folder
// made in it later) shows without waiting for a tick, a burst gives a few
// refreshes, and WATCH_NOTIFY false leaves the ticks alone.
#include <gtest/gtest.h>

#include "settings/settings_json.hpp"
#include "support/case_names.hpp"
#include "window/view_fixture.hpp"

namespace orvante {
namespace {

using test::ViewFixture;

// Ticks an hour apart: whatever shows within the test came by notification.
TEST(FolderNotify, ANewPictureShowsWithoutATick) {
  ViewFixture v(2);
  ASSERT_TRUE(v->controller().following_folders());
  fs::path arrived = v.add_picture();
  ASSERT_TRUE(
      ViewFixture::wait_for([&] { return !v->controller().files().empty() && v->controller().files()[0] == arrived; }));
  EXPECT_EQ(v->controller().selected_index(), 0);
  ASSERT_TRUE(v.wait_drawn());

  // A folder made later is listened to as well.
  const int applied = v->controller().scans_applied();
  fs::create_directories(v.watch / "later");
  ASSERT_TRUE(ViewFixture::wait_for([&] { return v->controller().scans_applied() > applied; }));
  fs::path deep = v.watch / "later" / "deep.jpg";
  test::write_jpeg(deep, 30, 20, Qt::green);
  ASSERT_TRUE(
      ViewFixture::wait_for([&] { return !v->controller().files().empty() && v->controller().files()[0] == deep; }));
}

// A share mounted after the start: the folder missing at first is listened
// to once it comes.
TEST(FolderNotify, AWatchFolderMadeLaterShowsItsPicturesWithoutATick) {
  test::TempDir second;
  const fs::path later = second / "rig7";
  ViewFixture v(1);
  v->controller().settings().set("WATCH_FOLDERS", Record::array({v.watch.path().string(), later.string()}));
  ASSERT_TRUE(v.refresh(true));
  ASSERT_TRUE(v->controller().following_folders());
  fs::create_directories(later);
  const fs::path arrived = later / "arrived.jpg";
  test::write_jpeg(arrived, 30, 20, Qt::green);
  ASSERT_TRUE(
      ViewFixture::wait_for([&] { return !v->controller().files().empty() && v->controller().files()[0] == arrived; }));
}

// Its parent missing too, nothing tells when it comes: the next tick looks.
TEST(FolderNotify, AWatchFolderWithoutParentAtFirstIsFollowedFromTheNextTick) {
  test::TempDir second;
  const fs::path later = second / "share" / "rig7";
  ViewFixture v(1);
  v->controller().settings().set("WATCH_FOLDERS", Record::array({v.watch.path().string(), later.string()}));
  ASSERT_TRUE(v.refresh(true));
  fs::create_directories(later);
  const int seen = v->controller().changes_seen();
  v->controller().on_timer();
  // The watch set on the new folder reports it, as it may hold pictures.
  ASSERT_TRUE(ViewFixture::wait_for([&] { return v->controller().changes_seen() > seen; }));
  const fs::path arrived = later / "arrived.jpg";
  test::write_jpeg(arrived, 30, 20, Qt::green);
  ASSERT_TRUE(
      ViewFixture::wait_for([&] { return !v->controller().files().empty() && v->controller().files()[0] == arrived; }));
}

TEST(FolderNotify, ABurstOfPicturesGivesAFewRefreshes) {
  ViewFixture v(1);
  const int started = v->controller().scans_started();
  const int seen = v->controller().changes_seen();
  const fs::path staged = v.watch.path().parent_path() / (v.watch.path().filename().string() + "-staged.jpg");
  for (int k = 0; k < 60; ++k) {
    // As an instrument saves: written elsewhere, renamed in.
    test::write_jpeg(staged, 16, 16, Qt::red);
    fs::rename(staged, v.watch / ("burst" + std::to_string(k) + ".jpg"));
  }
  ASSERT_TRUE(
      ViewFixture::wait_for([&] { return v->controller().files().size() == 50u && !v->controller().scan_running(); }));
  EXPECT_GT(v->controller().changes_seen(), seen);
  EXPECT_LT(v->controller().scans_started() - started, 8);
}

TEST(FolderNotify, WhileStoppedAChangeIsNotTaken) {
  ViewFixture v(1);
  v->controller().on_stop();
  const int seen = v->controller().changes_seen();
  v->controller().on_folder_change();
  EXPECT_EQ(v->controller().changes_seen(), seen);
  v->controller().on_start();
  v->controller().on_folder_change();
  EXPECT_EQ(v->controller().changes_seen(), seen + 1);
}

struct NotifyKey {
  const char* name;
  std::optional<Record> value;
  bool on;
};

void PrintTo(const NotifyKey& c, std::ostream* os) { test::print_case(os, c.name, c.value); }

class WatchNotifyKey : public ::testing::TestWithParam<NotifyKey> {};

TEST_P(WatchNotifyKey, IsReadAndNeverWritten) {
  Record extra = Record::object();
  if (GetParam().value) extra["WATCH_NOTIFY"] = *GetParam().value;
  auto v = std::make_unique<ViewFixture>(1, extra);
  EXPECT_EQ((*v)->controller().notifications_on(), GetParam().on);
  EXPECT_EQ((*v)->controller().following_folders(), GetParam().on);
  const fs::path config = v->harness->dir / "config.json";
  (*v)->on_close();
  std::string error;
  std::optional<Record> saved = parse_json(test::read_file(config), &error);
  ASSERT_TRUE(saved) << error;
  EXPECT_EQ(saved->contains("WATCH_NOTIFY"), GetParam().value.has_value());
}

INSTANTIATE_TEST_SUITE_P(Values, WatchNotifyKey,
                         ::testing::Values(NotifyKey{"absent", std::nullopt, true},
                                           NotifyKey{"true", Record(true), true},
                                           NotifyKey{"false", Record(false), false}),
                         test::NamedAfterCase());

}  // namespace
}  // namespace orvante
