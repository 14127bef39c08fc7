// The preview zoomed in over a 6000 x 4000 JPEG in a 1120 x 800 view, on the
// offscreen platform, beside djpeg decoding the same file at the same scale:
//  - a zoom step to its sharp drawing, the first on a newly selected
//    picture (a decode at the level the zoom needs) and later ones from the
//    picture held in memory, and a pan redrawn from memory;
//  - from a key press to the first drawing of a newly selected picture
//    (its thumbnail, enlarged) and to its preview;
//  - resident memory with the sharp picture held and after it is released;
//  - a pointer move to the pixel values painted in the status line, beside
//    a label's setText and repaint.
// Run: build/preview_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QProcess>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "pipeline/rendition.hpp"
#include "qt_bench_support.hpp"
#include "support/app_harness.hpp"
#include "support/images.hpp"
#include "window/app.hpp"
#include "window/preview_canvas.hpp"
#include "window/status_line.hpp"

namespace orvante {
namespace {

using namespace bench;  // Clock, ms_since, pump_until, resident_mb, large_jpeg

// A window over `count` links of the large JPEG (newest first: big0 is the
// newest), its preview view 1120 x 800, every thumbnail shown.
struct Window {
  explicit Window(int count) {
    for (int k = 0; k < count; ++k) {
      fs::path p = watch / ("big" + std::to_string(k) + ".jpg");
      fs::create_hard_link(large_jpeg(), p);
    }
    harness = std::make_unique<test::AppHarness>(
        Record{{"WATCH_FOLDERS", Record::array({watch.path().string()})}, {"LAST_N", 50}, {"REFRESH_SECONDS", 3600}});
    pump_until([&] { return app()->thumbs().thumb_gen() >= 1 && app()->parts().left_frame->width() == 200; });
    app()->resize(1600, 1100);
    app()->preview().canvas()->setFixedSize(1120, 800);
    app()->controller().refresh_list(true);
    settle();
  }
  App* app() const { return harness->app.data(); }
  bool settle() {
    return pump_until([&] {
      if (!app()->preview().settled()) return false;
      for (QFrame* tile : app()->thumbs().thumb_frame()->findChildren<QFrame*>("tile", Qt::FindDirectChildrenOnly))
        if (tile->findChild<QLabel*>("tile_picture")->pixmap().isNull()) return false;
      return true;
    });
  }
  // One zoom step; the time until its finished drawing is on view.
  double step(int direction) {
    auto t0 = Clock::now();
    app()->preview().on_zoom(direction);
    pump_until([&] { return app()->preview().settled(); });
    return ms_since(t0);
  }
  test::TempDir watch;
  std::unique_ptr<test::AppHarness> harness;
};

// The first zoom step on a newly selected picture, to the zoom given in
// tenths: a decode at the level that zoom needs (5.0: whole, 2.0: a half,
// 1.1: a quarter in each direction).
void BM_ZoomStepFirstOnAPicture(benchmark::State& state) {
  Window w(2);
  App* app = w.app();
  const double target = state.range(0) / 10.0;
  int decodes = 0;
  for (auto _ : state) {
    app->controller().select_index(1);  // releases the picture held for position 0
    w.settle();
    app->controller().select_index(0);
    w.settle();
    app->preview().set_zoom(target - 0.1);
    const int before = app->preview().sharp_source().decodes();
    state.SetIterationTime(w.step(+1) / 1000.0);
    decodes += app->preview().sharp_source().decodes() - before;
  }
  state.counters["decodes_per_step"] = double(decodes) / double(state.iterations());
  state.counters["held_mb"] = double(app->preview().sharp_source().held_bytes()) / 1e6;
}
BENCHMARK(BM_ZoomStepFirstOnAPicture)
    ->Arg(50)
    ->Arg(20)
    ->Arg(11)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(8);

// djpeg decoding the same file at the same scale, to the null device.
void BM_DjpegSameScale(benchmark::State& state) {
  const QString scale = QString("1/%1").arg(state.range(0));
  const QString file = QString::fromStdString(large_jpeg().string());
  for (auto _ : state) {
    auto t0 = Clock::now();
    int rc = QProcess::execute("djpeg", {"-scale", scale, "-outfile", "/dev/null", file});
    state.SetIterationTime(ms_since(t0) / 1000.0);
    if (rc != 0) state.SkipWithError("djpeg failed");
  }
}
BENCHMARK(BM_DjpegSameScale)->Arg(1)->Arg(2)->Arg(4)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);

// Steps between 4.9 and 5.0 over the picture held in memory.
void BM_ZoomStepFromMemory(benchmark::State& state) {
  Window w(1);
  App* app = w.app();
  app->preview().set_zoom(4.9);
  w.step(+1);
  const int before = app->preview().sharp_source().decodes();
  int direction = -1;
  for (auto _ : state) {
    state.SetIterationTime(w.step(direction) / 1000.0);
    direction = -direction;
  }
  state.counters["decodes"] = app->preview().sharp_source().decodes() - before;
}
BENCHMARK(BM_ZoomStepFromMemory)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

// A drag of 300 pixels at zoom 5.0: the part it brings in drawn from memory.
void BM_PanFromMemory(benchmark::State& state) {
  Window w(1);
  App* app = w.app();
  app->preview().set_zoom(4.9);
  w.step(+1);
  PreviewCanvas* c = app->preview().canvas();
  auto send = [c](QEvent::Type type, QPoint pos, Qt::MouseButtons buttons) {
    QMouseEvent e(type, QPointF(pos), c->mapToGlobal(QPointF(pos)),
                  type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(c, &e);
  };
  int direction = 1;
  for (auto _ : state) {
    auto t0 = Clock::now();
    send(QEvent::MouseButtonPress, {560, 400}, Qt::LeftButton);
    send(QEvent::MouseMove, {560 + 300 * direction, 400}, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, {560 + 300 * direction, 400}, Qt::NoButton);
    // The queued render starts in the next turn of the event loop.
    pump_until([&] { return !app->preview().settled(); }, 1000);
    pump_until([&] { return app->preview().settled(); });
    state.SetIterationTime(ms_since(t0) / 1000.0);
    direction = -direction;
  }
}
BENCHMARK(BM_PanFromMemory)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// Down, with every thumbnail shown: to the first frame painted with the new
// picture (its thumbnail enlarged) and to its preview drawn. Previews are
// made anew each time (the cache of renditions is emptied), as for pictures
// not seen before.
void BM_KeyPressToFirstDrawing(benchmark::State& state) {
  Window w(10);
  App* app = w.app();
  double to_preview = 0;
  for (auto _ : state) {
    app->controller().select_index(0);
    w.settle();
    fs::remove_all(paths().PREV_DIR);
    const int painted = app->preview().canvas()->frames_painted();
    const int bare = app->preview().canvas()->bare_frames();
    auto t0 = Clock::now();
    QTest::keyClick(app, Qt::Key_Down);
    pump_until([&] { return app->preview().canvas()->frames_painted() > painted; });
    state.SetIterationTime(ms_since(t0) / 1000.0);
    if (app->preview().canvas()->bare_frames() != bare) state.SkipWithError("a bare frame was painted");
    pump_until([&] { return app->preview().settled(); });
    to_preview += ms_since(t0);
  }
  state.counters["to_preview_ms"] = to_preview / double(state.iterations());
}
BENCHMARK(BM_KeyPressToFirstDrawing)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_ResidentMemoryWithTheSharpPictureHeld(benchmark::State& state) {
  for (auto _ : state) {
    Window w(2);
    App* app = w.app();
    const double fitted = resident_mb();
    app->preview().set_zoom(4.9);
    w.step(+1);
    const double held = resident_mb();
    app->controller().select_index(1);
    w.settle();
    // The picture let go is freed on the preview worker, behind the new
    // selection's own requests.
    auto freed = std::make_shared<std::atomic<bool>>(false);
    app->loader().run_on_preview_worker([freed] { freed->store(true); });
    pump_until([&] { return freed->load(); });
    const double released = resident_mb();
    state.counters["rss_mb_fitted"] = fitted;
    state.counters["rss_mb_sharp_held"] = held;
    state.counters["rss_mb_after_release"] = released;
    state.counters["held_mb"] = double(6000LL * 4000 * 3) / 1e6;
  }
}
BENCHMARK(BM_ResidentMemoryWithTheSharpPictureHeld)->Unit(benchmark::kSecond)->Iterations(1);

double percentile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size())))];
}

// The pixel values under the pointer: from a pointer move to the new text
// painted in the status line, beside the floor of the same label's setText
// and repaint alone, the 99th percentile of each and their ratio; and the
// resident memory with the values' picture held and once the selection has
// moved on.
void BM_ReadoutMoveToText(benchmark::State& state) {
  Window w(2);
  App* app = w.app();
  PreviewCanvas* canvas = app->preview().canvas();
  auto move = [canvas](QPoint p) {
    QMouseEvent e(QEvent::MouseMove, QPointF(p), canvas->mapToGlobal(QPointF(p)), Qt::NoButton, Qt::NoButton,
                  Qt::NoModifier);
    QApplication::sendEvent(canvas, &e);
  };
  const double fitted = resident_mb();
  move({560, 400});
  if (!pump_until([&] { return app->preview().value_source() != nullptr; })) {
    state.SkipWithError("no values");
    return;
  }
  const double held = resident_mb();
  QLabel* label = app->parts().status_line->readout_label;
  std::vector<double> ours, floor;
  int unchanged = 0;
  for (auto _ : state) {
    for (int i = 0; i < 3000; ++i) {
      // Across the picture's middle, a new source pixel at each move.
      const QPoint p(100 + (i * 7) % 900, 200 + (i * 13) % 400);
      const QString before = label->text();
      auto t0 = Clock::now();
      move(p);
      label->repaint();
      ours.push_back(ms_since(t0));
      if (label->text() == before) ++unchanged;

      const QString text = QString("x %1 y %2: %3, %4, %5").arg(i).arg(i + 1).arg(i % 256).arg(i % 200).arg(i % 100);
      t0 = Clock::now();
      label->setText(text);
      label->repaint();
      floor.push_back(ms_since(t0));
    }
  }
  const double ours_p99 = percentile(ours, 0.99), floor_p99 = percentile(floor, 0.99);
  state.counters["ours_p99_ms"] = ours_p99;
  state.counters["floor_p99_ms"] = floor_p99;
  state.counters["ratio_p99"] = floor_p99 > 0 ? ours_p99 / floor_p99 : 0;
  state.counters["ours_median_ms"] = percentile(ours, 0.5);
  state.counters["floor_median_ms"] = percentile(floor, 0.5);
  state.counters["unchanged_moves"] = unchanged;

  // The pointer away and another picture selected: the values' picture goes.
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(canvas, &leave);
  app->controller().select_index(1);
  w.settle();
  auto freed = std::make_shared<std::atomic<bool>>(false);
  app->loader().run_on_preview_worker_last([freed] { freed->store(true); });
  pump_until([&] { return freed->load(); });
  state.counters["rss_mb_fitted"] = fitted;
  state.counters["rss_mb_values_held"] = held;
  state.counters["rss_mb_after_release"] = resident_mb();
}
BENCHMARK(BM_ReadoutMoveToText)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace orvante

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  orvante::init_image_library();
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
