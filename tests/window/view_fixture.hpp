#pragma once

// A main window over a watch folder of real JPEGs, for the preview and list
// tests: pictures with known colours and a known newest-first order, and
// helpers that wait for the workers on conditions.

#include <QApplication>
#include <QColor>
#include <QElapsedTimer>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QTest>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/app_harness.hpp"
#include "support/images.hpp"
#include "support/numbered_name.hpp"
#include "support/temp_dir.hpp"
#include "support/ui_busy.hpp"
#include "window/app.hpp"
#include "window/preview_canvas.hpp"

namespace orvante::test {

// Distinct, saturated colours: picture k of a folder.
inline QColor picture_colour(int k) { return QColor::fromHsv((k * 67) % 360, 255, 230); }

inline bool close_colour(QColor a, QColor b, int tolerance = 40) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

// A drag with the left button from `from` to `to` in one move.
inline void send_drag(QWidget* w, QPoint from, QPoint to) {
  auto send = [w](QEvent::Type type, QPoint pos, Qt::MouseButtons buttons) {
    QMouseEvent e(type, QPointF(pos), w->mapToGlobal(QPointF(pos)),
                  type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
  };
  send(QEvent::MouseButtonPress, from, Qt::LeftButton);
  send(QEvent::MouseMove, to, Qt::LeftButton);
  send(QEvent::MouseButtonRelease, to, Qt::NoButton);
}

class ViewFixture {
 public:
  // `count` pictures p0.jpg (oldest) .. p{count-1}.jpg (newest), each w x h,
  // then a window that watches them with ticks far apart.
  explicit ViewFixture(int count, Record extra = Record::object(), int w = 120, int h = 80, bool show = true,
                       ScanSeams scan_seams = {}) {
    for (int k = 0; k < count; ++k) add_picture(w, h);
    Record overrides{
        {"WATCH_FOLDERS", Record::array({watch.path().string()})}, {"REFRESH_SECONDS", 3600}, {"LAST_N", 50}};
    for (auto it = extra.begin(); it != extra.end(); ++it) overrides[it.key()] = it.value();
    harness = std::make_unique<AppHarness>(overrides, show, std::move(scan_seams));
    // The first refresh comes from the window's own 100 ms timer.
    wait_for([&] { return app()->thumbs().thumb_gen() >= 1; });
    if (show) {
      // The sash is placed 150 ms after the start, usually after the first
      // refresh: list again once the pane has its width, so that every
      // thumbnail is asked for at the width the tests see.
      int stored = overrides["LEFT_WIDTH"].is_number_integer() ? overrides["LEFT_WIDTH"].get<int>() : 200;
      wait_for([&] { return app()->parts().left_frame->width() == std::max(150, stored); });
      refresh(true);
    }
  }

  App* app() const { return harness->app.data(); }
  App* operator->() const { return app(); }

  // Runs `call` (a refresh, a tick, START, a key) and waits until the scan
  // it started has been applied on this thread.
  template <typename F>
  bool after_scan(F call) {
    const int applied = app()->controller().scans_applied();
    call();
    return wait_for([&] { return app()->controller().scans_applied() > applied; });
  }
  bool refresh(bool force_latest = false) {
    return after_scan([&] { app()->controller().refresh_list(force_latest); });
  }

  // A new newest picture; returns its path.
  fs::path add_picture(int w = 120, int h = 80) {
    int k = static_cast<int>(made.size());
    fs::path p = watch / test::numbered_name("p", k, ".jpg");
    write_jpeg(p, w, h, picture_colour(k));
    // One second apart, the newest a little in the past: a fixed order.
    fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::seconds(600 - k));
    made.push_back(p);
    return p;
  }

  // The colour of picture that stands at position idx of a list of n.
  static int picture_at(int n, int idx) { return n - 1 - idx; }

  template <typename F>
  static bool wait_for(F condition, int timeout_ms = 30000) {
    QElapsedTimer t;
    t.start();
    while (!condition()) {
      if (t.elapsed() > timeout_ms) return false;
      QTest::qWait(5);
    }
    return true;
  }

  // Every rendition asked for so far is made, callbacks and their UI steps
  // included.
  bool drain_previews() {
    if (!wait_for([&] { return app()->loader().idle(); })) return false;
    apply_posted();
    return true;
  }
  bool drain_thumbs() {
    if (made.empty()) return true;
    auto done = std::make_shared<std::atomic<bool>>(false);
    app()->loader().request_thumb(made.front(), SizePair{200, 160},
                                  [done](const fs::path&, const std::string&) { done->store(true); });
    if (!wait_for([&] { return done->load(); })) return false;
    apply_posted();
    return true;
  }

  // The workers' results posted so far are applied: they were posted before
  // whatever this thread has seen them do since.
  static void apply_posted() { QCoreApplication::sendPostedEvents(); }

  // The finished drawing of the latest render is on view (not a stand-in).
  bool wait_drawn() {
    return wait_for([&] { return app()->preview().canvas()->has_item() && app()->preview().settled(); });
  }

  // The colour at the centre of the picture drawn in the preview.
  QColor drawn_colour() const {
    QImage img = app()->preview().canvas()->picture().toImage();
    if (img.isNull()) return QColor();
    return img.pixelColor(img.width() / 2, img.height() / 2 + img.height() / 8);
  }

  std::vector<QLabel*> tile_pictures() const {
    std::vector<QLabel*> out;
    for (QFrame* tile : app()->thumbs().thumb_frame()->findChildren<QFrame*>("tile", Qt::FindDirectChildrenOnly))
      out.push_back(tile->findChild<QLabel*>("tile_picture"));
    return out;
  }
  bool all_thumbs_shown() const {
    auto pics = tile_pictures();
    if (pics.size() != app()->controller().files().size()) return false;
    for (QLabel* l : pics)
      if (l->pixmap().isNull()) return false;
    return true;
  }

  TempDir watch;
  std::vector<fs::path> made;
  std::unique_ptr<AppHarness> harness;
};

}  // namespace orvante::test
