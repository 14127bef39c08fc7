#pragma once

// What the benchmarks of the window share: waiting on the event loop for a
// condition, the process's resident memory, and one large camera-like JPEG.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>
#include <QString>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "pipeline/rendition.hpp"
#include "support/offscreen_screen.hpp"
#include "support/temp_dir.hpp"

namespace orvante::bench {

namespace fs = std::filesystem;

using Clock = std::chrono::steady_clock;

inline double ms_since(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// Turns the event loop until `condition` holds; false after timeout_ms. The
// loop spins in short slices, so the moment the condition comes true is seen
// within about a millisecond.
template <typename F>
bool pump_until(F condition, int timeout_ms = 120000) {
  QElapsedTimer t;
  t.start();
  while (!condition()) {
    if (t.elapsed() > timeout_ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
  }
  return true;
}

inline double resident_mb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return 0;
}

// A camera-like 6000 x 4000 JPEG at quality 90: smooth shading with fine
// grain, so that decoding costs what a real one does. Made once per run.
inline const fs::path& large_jpeg() {
  static test::TempDir dir;
  static fs::path path = [] {
    QImage img(6000, 4000, QImage::Format_RGB888);
    QRandomGenerator rng(7);
    for (int y = 0; y < img.height(); ++y) {
      uchar* row = img.scanLine(y);
      for (int x = 0; x < img.width(); ++x) {
        int grain = int(rng.bounded(24u)) - 12;
        row[3 * x] = uchar(std::clamp(x * 255 / 6000 + grain, 0, 255));
        row[3 * x + 1] = uchar(std::clamp(y * 255 / 4000 + grain, 0, 255));
        row[3 * x + 2] = uchar(std::clamp(128 + grain * 2, 0, 255));
      }
    }
    fs::path p = dir / "large.jpg";
    img.save(QString::fromStdString(p.string()), "JPEG", 90);
    return p;
  }();
  return path;
}

// The main of a benchmark of windows: the offscreen platform on a screen of
// a desktop's size, the image library, then the benchmarks asked for.
inline int run_window_benchmarks(int argc, char** argv) {
  const QString screen_file = test::use_offscreen_screen(1920, 1200);
  init_image_library();
  QApplication app(argc, argv);
  QFile::remove(screen_file);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace orvante::bench
