// The main window's costs on the offscreen platform, with real JPEGs:
//  - refresh_list on the UI thread beyond its folder scan, 100 listed
//    pictures whose thumbnails exist;
//  - from the tick that finds a new 6000 x 4000 JPEG to its preview drawn,
//    and from its rename into the folder (change notification) to the same;
//  - resident memory after 50 and 100 refreshes of 100 such pictures.
// Run: build/window_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include "pipeline/image_loader.hpp"
#include "pipeline/rendition.hpp"
#include "qt_bench_support.hpp"
#include "settings/record_values.hpp"
#include "support/app_harness.hpp"
#include "support/images.hpp"
#include "support/numbered_name.hpp"
#include "support/offscreen_screen.hpp"
#include "window/app.hpp"
#include "window/preview_canvas.hpp"

namespace orvante {
namespace {

using namespace bench;  // Clock, ms_since, pump_until, resident_mb, large_jpeg

void flush_deletions() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

bool all_thumbs_shown(App* app) {
  auto tiles = app->thumbs().thumb_frame()->findChildren<QFrame*>("tile", Qt::FindDirectChildrenOnly);
  if (tiles.size() != static_cast<qsizetype>(app->controller().files().size())) return false;
  for (QFrame* tile : tiles)
    if (tile->findChild<QLabel*>("tile_picture")->pixmap().isNull()) return false;
  return true;
}

// Every thumbnail task queued so far has run, its hand-overs included, and
// the event loop has caught up: the thumbnail worker serves its queue in order.
bool settle_thumbs(App* app, const fs::path& any_picture, int timeout_ms = 120000) {
  auto done = std::make_shared<std::atomic<bool>>(false);
  app->loader().request_thumb(any_picture, SizePair{200, 160},
                              [done](const fs::path&, const std::string&) { done->store(true); });
  bool ok = pump_until([&] { return done->load() && all_thumbs_shown(app); }, timeout_ms);
  QCoreApplication::processEvents();
  flush_deletions();
  return ok;
}

Record settings_for(const fs::path& watch, int last_n) {
  return Record{{"WATCH_FOLDERS", Record::array({watch.string()})}, {"LAST_N", last_n}, {"REFRESH_SECONDS", 3600}};
}

// Opens the window and lets the first refresh and the sash placement pass.
std::unique_ptr<test::AppHarness> open_window(const Record& settings) {
  auto h = std::make_unique<test::AppHarness>(settings);
  App* app = h->app.data();
  pump_until([&] { return app->thumbs().thumb_gen() >= 1 && app->parts().left_frame->width() == 200; });
  return h;
}

void BM_RefreshListUiCost(benchmark::State& state) {
  test::TempDir watch;
  for (int k = 0; k < 100; ++k) {
    fs::path p = watch / test::numbered_name("p", k, ".jpg");
    test::write_jpeg(p, 640, 480, QColor::fromHsv(k * 3, 200, 200));
    fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::seconds(1000 - k));
  }
  auto h = open_window(settings_for(watch.path(), 100));
  App* app = h->app.data();
  app->controller().on_stop();  // no selection jumps: the list alone
  settle_thumbs(app, app->controller().files().front());

  ScanRunner runner;
  double scan_total = 0, refresh_total = 0, thumbs_total = 0, delete_total = 0;
  for (auto _ : state) {
    // The scan runs off the UI thread; what the UI thread does is applying
    // its result. One picture touched each time, so that the tiles are built
    // again as after every new picture.
    fs::path touched = app->controller().files().back();
    fs::last_write_time(touched, fs::last_write_time(touched) - std::chrono::seconds(1));
    auto t0 = Clock::now();
    ScanResult listed = runner.scan(app->controller().scan_inputs());
    double scan = ms_since(t0);

    auto t1 = Clock::now();
    app->controller().apply_scan(listed, false);
    double refresh = ms_since(t1);
    state.SetIterationTime(refresh / 1000.0);

    // Outside the measured time: the thumbnails' hand-overs (mostly waiting
    // for the worker) and the deletion of the old tiles.
    auto t2 = Clock::now();
    flush_deletions();
    delete_total += ms_since(t2);
    auto t3 = Clock::now();
    settle_thumbs(app, app->controller().files().front());
    thumbs_total += ms_since(t3);
    scan_total += scan;
    refresh_total += refresh;
  }
  double n = double(state.iterations());
  state.counters["refresh_ms"] = refresh_total / n;
  state.counters["scan_ms"] = scan_total / n;
  state.counters["thumbs_in_ms"] = thumbs_total / n;
  state.counters["old_tiles_deleted_ms"] = delete_total / n;
}
BENCHMARK(BM_RefreshListUiCost)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

// The list's own cost at a length: refresh_list over N listed pictures,
// less its folder scan. The pictures are links of one small JPEG, so that
// 10,000 of them cost no disk. Linear when per_tile_us stays flat from 100
// to 10,000 tiles.
void BM_RefreshListTiles(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  test::TempDir watch;
  test::write_jpeg(watch / "p0.jpg", 64, 48, QColor::fromHsv(40, 200, 200));
  for (int k = 1; k < n; ++k) fs::create_hard_link(watch / "p0.jpg", watch / test::numbered_name("p", k, ".jpg"));
  auto h = open_window(settings_for(watch.path(), n));
  App* app = h->app.data();
  app->controller().on_stop();
  // The workers stop here: their thumbnails would share the machine with
  // what is measured, the list alone. Requests still queue as in the program.
  app->loader().stop();
  const Record& cfg = app->controller().settings().get();
  double scan_total = 0, list_total = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    auto listed = list_images(watch_folders(cfg), false, n);
    double scan = ms_since(t0);
    benchmark::DoNotOptimize(listed);
    auto t1 = Clock::now();
    app->controller().refresh_list(false);
    double refresh = ms_since(t1);
    state.SetIterationTime(std::max(0.0, refresh - scan) / 1000.0);
    scan_total += scan;
    list_total += std::max(0.0, refresh - scan);
    if (app->controller().files().size() != static_cast<size_t>(n)) state.SkipWithError("the list is not complete");
    // Outside the measured time: the old tiles' deletion and what the
    // thumbnail worker has finished meanwhile.
    QCoreApplication::processEvents();
    flush_deletions();
  }
  state.counters["tiles"] = n;
  state.counters["scan_ms"] = scan_total / double(state.iterations());
  state.counters["per_tile_us"] = list_total * 1000.0 / (double(n) * double(state.iterations()));
}
BENCHMARK(BM_RefreshListTiles)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// The instrument's save of its k-th picture: written elsewhere, then renamed
// into the watch folder.
struct Arrival {
  Arrival(const fs::path& source, const fs::path& stage, const fs::path& watch, int k)
      : staged(stage / test::numbered_name("n", k, ".jpg")), arrived(watch / staged.filename()) {
    fs::copy_file(source, staged);
  }
  void rename_in() const { fs::rename(staged, arrived); }
  fs::path staged;
  fs::path arrived;
};

// Waits until `arrived` is the newest listed picture and its preview is drawn.
bool newest_drawn(App* app, const fs::path& arrived) {
  return pump_until(
      [&] {
        return !app->controller().files().empty() && app->controller().files()[0] == arrived &&
               app->preview().canvas()->has_item();
      },
      20000);
}

void BM_NewLargePictureTickToDraw(benchmark::State& state) {
  const fs::path& source = large_jpeg();
  test::TempDir watch;
  test::TempDir stage;
  auto h = open_window(settings_for(watch.path(), 20));
  App* app = h->app.data();
  int k = 0;
  for (auto _ : state) {
    Arrival next(source, stage.path(), watch.path(), k++);
    next.rename_in();

    auto t0 = Clock::now();
    app->controller().on_timer();  // the tick; the interval's wait is left out
    bool drawn = newest_drawn(app, next.arrived);
    state.SetIterationTime(ms_since(t0) / 1000.0);
    if (!drawn) state.SkipWithError("the preview was not drawn");
    // Let the thumbnail worker finish this picture before the next one.
    settle_thumbs(app, next.arrived, 20000);
  }
}
BENCHMARK(BM_NewLargePictureTickToDraw)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);

// The same picture renamed into a local watch folder with REFRESH_SECONDS 5:
// from the rename to its preview drawn, no tick called (the change
// notification starts the refresh), beside the tick of the one above.
void BM_NewLargePictureRenameToDraw(benchmark::State& state) {
  const fs::path& source = large_jpeg();
  test::TempDir watch;
  test::TempDir stage;
  Record settings = settings_for(watch.path(), 20);
  settings["REFRESH_SECONDS"] = 5;
  auto h = open_window(settings);
  App* app = h->app.data();
  int k = 0;
  for (auto _ : state) {
    Arrival next(source, stage.path(), watch.path(), k++);
    auto t0 = Clock::now();
    next.rename_in();
    bool drawn = newest_drawn(app, next.arrived);
    state.SetIterationTime(ms_since(t0) / 1000.0);
    if (!drawn) state.SkipWithError("the preview was not drawn");
    settle_thumbs(app, next.arrived, 20000);
  }
}
BENCHMARK(BM_NewLargePictureRenameToDraw)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);

void BM_ResidentMemoryOver100Refreshes(benchmark::State& state) {
  const fs::path& source = large_jpeg();
  test::TempDir watch;
  for (int k = 0; k < 100; ++k) {
    // Links of one file: 100 pictures of 6000 x 4000 without 100 copies.
    fs::create_hard_link(source, watch / ("big" + std::to_string(k) + ".jpg"));
  }
  for (auto _ : state) {
    auto h = open_window(settings_for(watch.path(), 100));
    App* app = h->app.data();
    double at_start = resident_mb();
    double at_50 = 0, at_100 = 0, peak = 0;
    for (int r = 1; r <= 100; ++r) {
      app->controller().refresh_list(true);
      settle_thumbs(app, app->controller().files().front(), 300000);
      pump_until([&] { return app->preview().canvas()->has_item(); }, 60000);
      double now = resident_mb();
      peak = std::max(peak, now);
      if (r == 50) at_50 = now;
      if (r == 100) at_100 = now;
    }
    state.counters["rss_mb_start"] = at_start;
    state.counters["rss_mb_after_50"] = at_50;
    state.counters["rss_mb_after_100"] = at_100;
    state.counters["rss_mb_peak"] = peak;
  }
}
BENCHMARK(BM_ResidentMemoryOver100Refreshes)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
}  // namespace orvante

int main(int argc, char** argv) { return orvante::bench::run_window_benchmarks(argc, argv); }
