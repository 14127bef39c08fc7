// The newest picture first, on the offscreen platform with 6000 x 4000 JPEGs:
//  - rename -> preview: from the rename of a new picture into the watch
//    folder (the change notification starts the refresh) to its preview
//    drawn, each sample followed by the decode floor of the same file
//    (djpeg -scale 1/4 to the null device), interleaved;
//  - start -> preview: from the window's construction, with 100 such
//    pictures listed, to the newest one's preview drawn, beside the same
//    floor.
// Each reports the median and the 95th percentile of both, and their ratio.
// Run: build/bench/newest_first_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "pipeline/rendition.hpp"
#include "qt_bench_support.hpp"
#include "settings/app_paths.hpp"
#include "support/app_harness.hpp"
#include "support/numbered_name.hpp"
#include "support/offscreen_screen.hpp"
#include "window/app.hpp"
#include "window/preview_pane.hpp"

namespace orvante {
namespace {

using namespace bench;  // Clock, ms_since, pump_until, large_jpeg

constexpr int kSamples = 15;

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  const double at = p * static_cast<double>(v.size() - 1);
  const size_t lo = static_cast<size_t>(std::floor(at));
  const size_t hi = std::min(v.size() - 1, lo + 1);
  return v[lo] + (v[hi] - v[lo]) * (at - static_cast<double>(lo));
}

// djpeg's decode of the file at a quarter, the floor of a preview of it.
double floor_ms(const fs::path& file) {
  QElapsedTimer t;
  t.start();
  const int rc = QProcess::execute("djpeg", {"-scale", "1/4", "-outfile", "/dev/null", QString::fromStdString(file)});
  return rc == 0 ? static_cast<double>(t.nsecsElapsed()) / 1e6 : -1;
}

Record settings_for(const fs::path& watch, int last_n, int refresh_seconds) {
  return Record{
      {"WATCH_FOLDERS", Record::array({watch.string()})}, {"LAST_N", last_n}, {"REFRESH_SECONDS", refresh_seconds}};
}

// The newest listed picture is `newest`, selected, and its own preview drawn.
bool newest_shown(App* app, const fs::path& newest) {
  const std::vector<fs::path>& files = app->controller().files();
  return !files.empty() && files[0] == newest && app->controller().selected_index() == 0 && app->preview().settled();
}

void report(benchmark::State& state, const std::vector<double>& ours, const std::vector<double>& floor) {
  state.counters["ours_median_ms"] = percentile(ours, 0.5);
  state.counters["ours_p95_ms"] = percentile(ours, 0.95);
  state.counters["floor_median_ms"] = percentile(floor, 0.5);
  state.counters["floor_p95_ms"] = percentile(floor, 0.95);
  state.counters["median_ratio"] = percentile(ours, 0.5) / percentile(floor, 0.5);
  state.counters["samples"] = static_cast<double>(ours.size());
}

void BM_RenameToPreview(benchmark::State& state) {
  const fs::path& source = large_jpeg();
  test::TempDir watch;
  test::TempDir stage;
  auto h = std::make_unique<test::AppHarness>(settings_for(watch.path(), 20, 5));
  App* app = h->app.data();
  pump_until([&] { return app->thumbs().thumb_gen() >= 1; });
  std::vector<double> ours, floor, listing, made;
  int k = 0;
  for (auto _ : state) {
    for (int s = 0; s < kSamples; ++s) {
      const fs::path staged = stage / test::numbered_name("n", k, ".jpg");
      const fs::path arrived = watch / staged.filename();
      ++k;
      fs::copy_file(source, staged);
      // Let the last picture's thumbnail and read-ahead finish: each sample
      // starts from a window at rest, as when an instrument saves a picture.
      pump_until([&] { return app->loader().queued() == 0; }, 20000);
      QCoreApplication::processEvents();
      const auto t0 = Clock::now();
      fs::rename(staged, arrived);
      // The part before the preview's request: the notification's quiet,
      // the scan and its hand-over.
      const bool listed = pump_until(
          [&] { return !app->controller().files().empty() && app->controller().files()[0] == arrived; }, 20000);
      listing.push_back(ms_since(t0));
      // Then the preview's rendition on disk, then drawn.
      const auto [w, h] = app->preview().preview_size();
      const fs::path rendition = paths().PREV_DIR / (compute_hash(arrived, preview_box(w, h)) + ".jpg");
      if (!listed || !pump_until([&] { return fs::exists(rendition) || newest_shown(app, arrived); }, 20000)) {
        state.SkipWithError("the preview was not made");
        return;
      }
      made.push_back(ms_since(t0));
      if (!pump_until([&] { return newest_shown(app, arrived); }, 20000)) {
        state.SkipWithError("the preview was not drawn");
        return;
      }
      ours.push_back(ms_since(t0));
      floor.push_back(floor_ms(arrived));
    }
  }
  report(state, ours, floor);
  state.counters["listed_median_ms"] = percentile(listing, 0.5);
  state.counters["made_median_ms"] = percentile(made, 0.5);
}
BENCHMARK(BM_RenameToPreview)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_StartToNewestPreview(benchmark::State& state) {
  const fs::path& source = large_jpeg();
  test::TempDir watch;
  // 99 links of one picture, an hour old, and the newest a copy of its own:
  // a first fill of 100 decodes without 1 GB of files.
  const fs::path older = watch / "p000.jpg";
  fs::copy_file(source, older);
  fs::last_write_time(older, fs::file_time_type::clock::now() - std::chrono::hours(1));
  for (int i = 1; i < 99; ++i) fs::create_hard_link(older, watch / test::numbered_name("p", i, ".jpg"));
  const fs::path newest = watch / "p099.jpg";
  fs::copy_file(source, newest);
  std::vector<double> ours, floor;
  for (auto _ : state) {
    for (int s = 0; s < kSamples; ++s) {
      // Each start in a working folder of its own: an empty cache, as a new run has.
      const auto t0 = Clock::now();
      auto h = std::make_unique<test::AppHarness>(settings_for(watch.path(), 100, 3600));
      App* app = h->app.data();
      if (!pump_until([&] { return newest_shown(app, newest); }, 60000)) {
        state.SkipWithError("the preview was not drawn");
        return;
      }
      ours.push_back(ms_since(t0));
      h.reset();
      floor.push_back(floor_ms(newest));
    }
  }
  report(state, ours, floor);
}
BENCHMARK(BM_StartToNewestPreview)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace orvante

int main(int argc, char** argv) { return orvante::bench::run_window_benchmarks(argc, argv); }
