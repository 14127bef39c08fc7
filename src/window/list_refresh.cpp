// The list's scans off the UI thread: starting one, and taking its result
// back to the UI thread, where the rest of the refresh runs.
#include <QMetaObject>
#include <mutex>

#include "settings/record_values.hpp"
#include "window/app.hpp"

namespace orvante {

// What a scan's thread posts its result through. The window clears `app`
// as it goes, under the lock, so a scan that ends later posts nothing: no
// thread ever waits for a scan, which may be caught in a share that does
// not answer.
struct App::ScanMailbox {
  std::mutex lock;
  App* app = nullptr;
};

ScanInputs App::scan_inputs() const {
  const Record& c = cfg.get();
  return ScanInputs{watch_folders(c), only_today, int_setting(c, "LAST_N")};
}

void App::refresh_list(bool force_latest) {
  if (closing_) return;
  ScanInputs inputs = scan_inputs();
  if (scan_running_ && inputs == scan_wanted_) {
    // The running scan's result serves this request too.
    scan_force_ = scan_force_ || force_latest;
    return;
  }
  if (!scan_mailbox_) {
    scan_mailbox_ = std::make_shared<ScanMailbox>();
    scan_mailbox_->app = this;
  }
  // A running scan over other inputs is obsolete: its result will be dropped.
  const int serial = ++scan_serial_;
  scan_running_ = true;
  scan_wanted_ = inputs;
  scan_force_ = force_latest;
  scanner_.start(inputs, [mailbox = scan_mailbox_, serial](ScanResult result) {
    std::lock_guard<std::mutex> hold(mailbox->lock);
    if (!mailbox->app) return;
    QMetaObject::invokeMethod(
        mailbox->app, [app = mailbox->app, serial, result = std::move(result)] { app->take_scan_result(serial, result); },
        Qt::QueuedConnection);
  });
}

void App::take_scan_result(int serial, const ScanResult& result) {
  if (closing_) return;
  if (serial != scan_serial_) {
    ++scans_dropped_;  // a newer request made it obsolete
    return;
  }
  scan_running_ = false;
  apply_scan(result, scan_force_);
  ++scans_applied_;
}

void App::close_scans() {
  if (!scan_mailbox_) return;
  std::lock_guard<std::mutex> hold(scan_mailbox_->lock);
  scan_mailbox_->app = nullptr;
}

}  // namespace orvante
