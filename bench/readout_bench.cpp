// The pixel values under the pointer over a 6000 x 4000 JPEG in a 1120 x 800
// view, on the offscreen platform: from a pointer move to the new text
// painted in the status line, beside the floor of the same label's setText
// and repaint alone, in the same run, with the 99th percentile of each and
// their ratio.
// Run: build/readout_bench
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "pipeline/rendition.hpp"
#include "qt_bench_support.hpp"
#include "support/app_harness.hpp"
#include "window/app.hpp"
#include "window/preview_canvas.hpp"
#include "window/status_line.hpp"

namespace orvante {
namespace {

using namespace bench;  // Clock, ms_since, pump_until, large_jpeg

double percentile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size())))];
}

void BM_ReadoutMoveToText(benchmark::State& state) {
  test::TempDir watch;
  fs::create_hard_link(large_jpeg(), watch / "big.jpg");
  test::AppHarness harness(
      Record{{"WATCH_FOLDERS", Record::array({watch.path().string()})}, {"REFRESH_SECONDS", 3600}});
  App* app = harness.app.data();
  pump_until([&] { return app->thumbs().thumb_gen() >= 1; });
  app->resize(1600, 1100);
  PreviewCanvas* canvas = app->preview().canvas();
  canvas->setFixedSize(1120, 800);
  app->refresh_list(true);
  if (!pump_until([&] { return app->preview().settled() && app->preview().value_source() != nullptr; })) {
    state.SkipWithError("no values");
    return;
  }
  QLabel* label = app->status_line->readout_label;
  std::vector<double> ours, floor;
  int unchanged = 0;
  for (auto _ : state) {
    for (int i = 0; i < 3000; ++i) {
      // Across the picture's middle, a new source pixel at each move.
      const QPoint p(100 + (i * 7) % 900, 200 + (i * 13) % 400);
      const QString before = label->text();
      auto t0 = Clock::now();
      QMouseEvent e(QEvent::MouseMove, QPointF(p), canvas->mapToGlobal(QPointF(p)), Qt::NoButton, Qt::NoButton,
                    Qt::NoModifier);
      QApplication::sendEvent(canvas, &e);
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
