#pragma once

#include <QApplication>
#include <QPointer>
#include <QTest>
#include <memory>

#include "settings/app_paths.hpp"
#include "settings/config_store.hpp"
#include "settings/defaults.hpp"
#include "settings/settings_json.hpp"
#include "support/temp_dir.hpp"
#include "support/work_count.hpp"
#include "window/app.hpp"
#include "window/status_line.hpp"

namespace orvante::test {

// A main window built in-process in a fresh working directory whose
// config.json holds DEFAULTS merged with `overrides`.
class AppHarness {
 public:
  explicit AppHarness(const Record& overrides = Record::object(), bool show = true, ScanSeams scan_seams = {}) {
    set_paths(dir.path(), dir.path() / "resources");
    Record cfg = DEFAULTS();
    for (auto it = overrides.begin(); it != overrides.end(); ++it) cfg[it.key()] = it.value();
    write_file(dir / "config.json", write_settings_text(cfg, "\n"));
    // Counted here for every test: a test's own seams hold or count reads.
    scan_seams.work = scan_work.seams();
    app = new App(std::move(scan_seams));
    // Before any event is handled: the first read of facts waits for a
    // selection, which waits for the first scan.
    app->parts().status_line->set_read_work(facts_reads.seams());
    app->set_release_work(loader_release.seams());
    if (show) {
      app->show();
      (void)QTest::qWaitForWindowExposed(app.data());
    }
  }
  ~AppHarness() {
    if (app) delete app.data();
    // Let deferred deletions of a closed window run before the directory goes.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The window waits for no worker or scan; the next test's paths must not
    // change under one still ending.
    (void)QTest::qWaitFor(
        [&] { return loader_release.running() == 0 && scan_work.running() == 0 && facts_reads.running() == 0; }, 30000);
  }
  AppHarness(const AppHarness&) = delete;
  AppHarness& operator=(const AppHarness&) = delete;

  App* operator->() const { return app.data(); }
  fs::path log_path() const { return dir / "orvante.log"; }
  std::string log_text() const { return read_file(log_path()); }

  TempDir dir;
  // The window's scans and walks, its status line's reads of facts, and the
  // release of its loader once it is closed.
  WorkCount scan_work, facts_reads, loader_release;
  QPointer<App> app;
};

}  // namespace orvante::test
