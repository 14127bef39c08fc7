// The controller's rules without a window: the selection after a refresh,
// the coalescing of change bursts, the scans' serial and de-duplication,
// and the status snapshot.
#include <gtest/gtest.h>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <string>
#include <vector>

#include "settings/app_paths.hpp"
#include "settings/defaults.hpp"
#include "support/images.hpp"
#include "support/temp_dir.hpp"
#include "support/work_count.hpp"
#include "window/viewer_controller.hpp"

namespace orvante {
namespace {

namespace fs = std::filesystem;
using ViewChange = ViewerController::ViewChange;

// A controller over an empty watch folder with ticks an hour apart and no
// change notifications: only what a test asks for runs.
class Controlled {
 public:
  explicit Controlled(const Record& extra = Record::object()) {
    set_paths(dir.path(), dir.path() / "resources");
    Record cfg = DEFAULTS();
    cfg["WATCH_FOLDERS"] = Record::array({watch.path().string()});
    cfg["REFRESH_SECONDS"] = 3600;
    cfg["WATCH_NOTIFY"] = false;
    for (auto it = extra.begin(); it != extra.end(); ++it) cfg[it.key()] = it.value();
    ctl = std::make_unique<ViewerController>(cfg, ScanSeams{.work = scans.seams()});
    QObject::connect(ctl.get(), &ViewerController::current_changed, [this](ViewChange how) { shown.push_back(how); });
    QObject::connect(ctl.get(), &ViewerController::status_changed, [this] { ++status_changes; });
  }
  ~Controlled() {
    ctl.reset();
    // No scan is waited for; the next test's paths must not change under one.
    (void)QTest::qWaitFor([&] { return scans.running() == 0; }, 30000);
  }

  // A listing of `names`, newest first: a later letter is a newer picture.
  static ScanResult listing(const std::vector<std::string>& names) {
    ScanResult r;
    for (const std::string& n : names) r.push_back({fs::path("/rig") / n, FileTime{1'700'000'000 + n[0], 0}});
    return r;
  }
  // A picture in the watch folder, newer than the ones before it.
  fs::path add_picture(const std::string& name) {
    const fs::path p = watch / name;
    test::write_jpeg(p, 8, 8);
    fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::seconds(600 - ++made));
    return p;
  }
  bool wait_applied(int count) {
    return QTest::qWaitFor([&] { return ctl->scans_applied() >= count; }, 30000);
  }

  test::TempDir dir, watch;
  test::WorkCount scans;  // the controller's scans and walks
  std::unique_ptr<ViewerController> ctl;
  std::vector<ViewChange> shown;
  int status_changes = 0;
  int made = 0;
};

TEST(ControllerSelection, AfterARefresh) {
  struct Case {
    const char* name;
    Record extra;
    std::optional<int> before;  // selected in the first list of four, or nothing
    bool stopped;
    bool force_latest;
    std::vector<std::string> next;  // the second list
    std::optional<int> in_list;     // the selection within it afterwards
    ViewChange how;
  };
  const std::vector<std::string> four = {"d", "c", "b", "a"};
  const Case cases[] = {
      {"a tick selects the newest", Record::object(), 2, false, true, {"e", "d", "c", "b", "a"}, 0, ViewChange::reset},
      {"a refresh without the jump keeps the position",
       Record::object(),
       2,
       false,
       false,
       {"e", "d", "c"},
       2,
       ViewChange::keep},
      {"stopped, a tick keeps the position", Record::object(), 1, true, true, {"e", "d", "c"}, 1, ViewChange::keep},
      {"a position beyond the shorter list shows nothing",
       Record::object(),
       3,
       false,
       false,
       {"d"},
       std::nullopt,
       ViewChange::none},
      {"nothing selected, nothing comes of a refresh", Record::object(), std::nullopt, false, false, four, std::nullopt,
       ViewChange::none},
      {"an empty list shows nothing", Record::object(), 1, false, true, {}, std::nullopt, ViewChange::none},
      {"KEEP_VIEW carries the view to the newest",
       Record{{"KEEP_VIEW", true}},
       2,
       false,
       true,
       {"e", "d"},
       0,
       ViewChange::carry},
  };
  for (const Case& c : cases) {
    Controlled t(c.extra);
    t.ctl->apply_scan(Controlled::listing(four), false);
    t.ctl->place_selection(c.before);
    if (c.stopped) t.ctl->on_stop();
    t.shown.clear();
    t.ctl->apply_scan(Controlled::listing(c.next), c.force_latest);
    EXPECT_EQ(t.ctl->selection_in_list(), c.in_list) << c.name;
    ASSERT_EQ(t.shown.size(), 1u) << c.name;
    EXPECT_EQ(t.shown.front(), c.how) << c.name;
  }
}

TEST(ControllerSelection, AHeldPictureStaysSelectedWhereTheNewOnesPushIt) {
  Controlled t(Record{{"HOLD_SECONDS", 60}});
  t.ctl->apply_scan(Controlled::listing({"c", "b", "a"}), true);
  t.ctl->select_index(1);
  t.ctl->hold_following();
  ASSERT_TRUE(t.ctl->holding());
  t.shown.clear();
  t.ctl->apply_scan(Controlled::listing({"e", "d", "c", "b", "a"}), true);
  EXPECT_EQ(t.ctl->selected_index(), 3);
  EXPECT_EQ(t.ctl->files()[3], fs::path("/rig/b"));
  EXPECT_EQ(t.shown, std::vector<ViewChange>{ViewChange::keep});
  EXPECT_EQ(t.ctl->status_inputs().held_new, 2);

  // Gone from the list, it ends the hold, and the tick's jump follows.
  t.ctl->apply_scan(Controlled::listing({"f", "e"}), true);
  EXPECT_FALSE(t.ctl->holding());
  EXPECT_EQ(t.ctl->selected_index(), 0);
}

TEST(ControllerScans, ARequestMakesTheRunningScanObsoleteATickDoesNot) {
  Controlled t;
  t.add_picture("p0.jpg");
  // Two ticks over the same inputs: the running scan serves the second.
  t.ctl->on_timer();
  t.ctl->on_timer();
  EXPECT_EQ(t.ctl->scans_started(), 1);
  ASSERT_TRUE(t.wait_applied(1));
  EXPECT_EQ(t.ctl->scans_dropped(), 0);

  // A refresh asked for during a scan gets a scan of its own; the first's
  // result is dropped however it comes back.
  t.ctl->refresh_list(false);
  t.ctl->refresh_list(false);
  EXPECT_EQ(t.ctl->scans_started(), 3);
  ASSERT_TRUE(QTest::qWaitFor([&] { return t.ctl->scans_applied() == 2 && t.ctl->scans_dropped() == 1; }, 30000));

  // Other inputs during a tick's scan: the tick does not wait on a scan of
  // the old ones.
  t.ctl->on_timer();
  t.ctl->set_only_today(true);
  t.ctl->on_timer();
  EXPECT_EQ(t.ctl->scans_started(), 5);
  ASSERT_TRUE(QTest::qWaitFor([&] { return t.ctl->scans_dropped() == 2; }, 30000));
  EXPECT_TRUE(t.ctl->scan_inputs().only_today);
}

TEST(ControllerScans, TheNewestOwedByAReplacedTickIsSelected) {
  Controlled t;
  for (const char* name : {"p0.jpg", "p1.jpg", "p2.jpg"}) t.add_picture(name);
  t.ctl->refresh_list(true);
  ASSERT_TRUE(t.wait_applied(1));
  t.ctl->select_index(2);
  const fs::path newest = t.add_picture("p3.jpg");
  t.ctl->on_timer();
  // A refresh without the jump replaces the tick's scan, and owes its jump.
  t.ctl->refresh_list(false);
  ASSERT_TRUE(t.wait_applied(2));
  ASSERT_EQ(t.ctl->files().size(), 4u);
  EXPECT_EQ(t.ctl->files()[0], newest);
  EXPECT_EQ(t.ctl->selected_index(), 0);
}

TEST(ControllerScans, AStoppedTickWithHoldSecondsOnlyCounts) {
  Controlled t(Record{{"HOLD_SECONDS", 0}});
  t.add_picture("p0.jpg");
  t.ctl->refresh_list(true);
  ASSERT_TRUE(t.wait_applied(1));
  t.ctl->on_stop();
  t.add_picture("p1.jpg");
  t.add_picture("p2.jpg");
  t.ctl->on_timer();
  ASSERT_TRUE(t.wait_applied(2));
  EXPECT_EQ(t.ctl->files().size(), 1u);
  EXPECT_EQ(t.ctl->new_since_stop(), 2);
}

TEST(ControllerBursts, ABurstOfChangesGivesOneRefreshAfterItsQuiet) {
  Controlled t;
  for (int k = 0; k < 20; ++k) t.ctl->on_folder_change();
  EXPECT_EQ(t.ctl->changes_seen(), 20);
  EXPECT_EQ(t.ctl->scans_started(), 0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return t.ctl->scans_started() == 1; }, 5000));
  ASSERT_TRUE(t.wait_applied(1));
  EXPECT_EQ(t.ctl->scans_started(), 1);

  // Stopped, a change starts nothing.
  t.ctl->on_stop();
  t.ctl->on_folder_change();
  EXPECT_EQ(t.ctl->changes_seen(), 20);
}

TEST(ControllerBursts, AWholeChangeIsRefreshedAtOnceAndTheBurstItBeginsAfterItsQuiet) {
  Controlled t;
  t.ctl->on_folder_change(true);
  EXPECT_EQ(t.ctl->scans_started(), 1);
  // Nothing more came: the quiet after it starts no second scan.
  QTest::qWait(300);
  EXPECT_EQ(t.ctl->scans_started(), 1);

  t.ctl->on_folder_change(true);
  EXPECT_EQ(t.ctl->scans_started(), 2);
  for (int k = 0; k < 10; ++k) t.ctl->on_folder_change(k % 2 == 0);
  EXPECT_EQ(t.ctl->scans_started(), 2);
  ASSERT_TRUE(QTest::qWaitFor([&] { return t.ctl->scans_started() == 3; }, 5000));
  QTest::qWait(300);
  EXPECT_EQ(t.ctl->scans_started(), 3);
}

TEST(ControllerBursts, AStreamOfChangesStillGetsItsRefreshesInTime) {
  Controlled t;
  // A change every 20 ms, never the quiet a burst waits for.
  QTimer stream;
  stream.setInterval(20);
  QObject::connect(&stream, &QTimer::timeout, [&] { t.ctl->on_folder_change(); });
  const auto began = std::chrono::steady_clock::now();
  stream.start();
  ASSERT_TRUE(QTest::qWaitFor([&] { return t.ctl->scans_started() >= 2; }, 10000));
  stream.stop();
  // Two refreshes while the stream flows: each within the longest wait.
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(5));
}

TEST(ControllerStatus, TheSnapshotFollowsTheState) {
  Controlled t(Record{{"HOLD_SECONDS", 30}, {"STALL_MINUTES", 5}});
  StatusInputs in = t.ctl->status_inputs();
  EXPECT_TRUE(in.following);
  EXPECT_FALSE(in.selected);
  EXPECT_FALSE(in.have_newest);
  EXPECT_EQ(in.watched, std::vector<std::string>{t.watch.path().string()});
  EXPECT_EQ(in.stall_minutes, 5.0);

  const ScanResult listed = Controlled::listing({"b", "a"});
  t.ctl->apply_scan(listed, true);
  t.ctl->hold_following();
  in = t.ctl->status_inputs();
  EXPECT_EQ(in.selected, fs::path("/rig/b"));
  EXPECT_TRUE(in.have_newest);
  EXPECT_EQ(in.newest_modified, listed.front().modified);
  ASSERT_TRUE(in.hold_seconds_left);
  EXPECT_GT(*in.hold_seconds_left, 29);
  EXPECT_FALSE(in.new_since_stop);

  // A change the line shows is told; a stop ends the hold and counts anew.
  int changes = t.status_changes;
  t.ctl->toggle_keep_view();
  EXPECT_GT(t.status_changes, changes);
  changes = t.status_changes;
  t.ctl->on_stop();
  EXPECT_GT(t.status_changes, changes);
  in = t.ctl->status_inputs();
  EXPECT_FALSE(in.following);
  EXPECT_TRUE(in.view_kept);
  EXPECT_FALSE(in.hold_seconds_left);
  EXPECT_EQ(in.new_since_stop, 0);

  // A selection outside the list names no picture.
  t.ctl->place_selection(5);
  EXPECT_FALSE(t.ctl->status_inputs().selected);
}

}  // namespace
}  // namespace orvante
