#pragma once

#include <QMainWindow>
#include <QPointer>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pipeline/image_loader.hpp"
#include "scan/folder_watch.hpp"
#include "scan/scan_runner.hpp"
#include "settings/settings_record.hpp"
#include "window/follow_hold.hpp"
#include "window/preview_pane.hpp"
#include "window/thumbnail_list.hpp"
#include "window/ui_handover.hpp"
#include "window/wheel_filter.hpp"

class QBoxLayout;
class QFrame;
class QPushButton;
class QTimer;
class QSplitter;
class QWheelEvent;

namespace orvante {

namespace fs = std::filesystem;

class CloseRequestRoute;
class FullScreenPreview;
class StatusLine;
class UiInbox;
class Settings;

// The one main window: owns the settings record, the loader, the file list
// and the selection, and the two panes that show them (the thumbnail list on
// the left, the preview on the right), for the life of the program.
class App : public QMainWindow {
  Q_OBJECT

 public:
  // `scan_seams` (tests) are told of the folder scans' reads.
  explicit App(ScanSeams scan_seams = {});
  ~App() override;

  // --- shell (app.cpp) ---
  void set_icon();
  void build_ui();
  void place_sash_later();
  // The sash placement after the start has run (placed or left alone).
  bool sash_placed() const { return sash_placed_; }
  void on_close();
  // Loaders of closed windows whose workers have not all ended yet: a
  // process that outlives its window (a test) waits for this to reach 0.
  static int loaders_being_released();

  // --- refresh, auto-refresh and the scans (list_refresh.cpp) ---
  void toggle_auto();
  void on_start();
  void on_stop();
  void refresh_list_initial();
  void schedule_refresh();
  void on_timer();
  // Starts the scan and returns; the rest of the refresh runs on this thread
  // with its result (apply_scan). A running scan is made obsolete by it; only
  // a tick is served by a scan still running over the same inputs.
  void refresh_list(bool force_latest = false);
  // Steps 2 to 8 of a refresh with a scan's result.
  void apply_scan(const ScanResult& result, bool force_latest);
  bool scan_running() const { return scan_running_; }
  int scans_applied() const { return scans_applied_; }
  int scans_started() const { return scan_serial_; }
  int scans_dropped() const { return scans_dropped_; }
  // A change in a watch folder that may bring a picture (folder_watch's
  // threads post it): a refresh with the newest selected after a short quiet.
  void on_folder_change();
  int changes_seen() const { return changes_seen_; }
  bool notifications_on() const;
  bool following_folders() const { return folder_watch_ != nullptr; }
  // The inputs a refresh scans now: the watch folders, "Today only", LAST_N.
  ScanInputs scan_inputs() const;

  // --- selection, and the panes' steps by their names (app_selection.cpp) ---
  void select_rel(int delta);
  void select_index(int idx, bool keep_view = false);
  void open_latest();
  // The following of new pictures held while the user studies one
  // (HOLD_SECONDS): begun or lengthened by a zoom, a pan or a selection.
  void hold_following();
  // Ends the hold at once; with follow_now, and pictures come meanwhile,
  // the newest is selected without waiting for the next tick.
  void end_hold(bool follow_now = false);
  bool holding() const { return hold_.active(FollowHold::Clock::now()); }
  const FollowHold& hold() const { return hold_; }
  // The pictures come since the stop, while auto-refresh is stopped and
  // HOLD_SECONDS is present.
  std::optional<int> new_since_stop() const;
  // A new selection keeps the zoom and the centre (KEEP_VIEW, the key L).
  bool keeps_view() const { return keep_view_; }
  void toggle_keep_view();
  // --- display range, histogram and clipping (app_range.cpp) ---
  // A: the automatic range, found anew for each picture.
  void range_auto();
  // Shift+A: the range of the picture shown now, for those that follow.
  void lock_range();
  // What the status line says of the range the shown picture went through.
  std::optional<QString> range_status() const;
  void toggle_histogram();
  void toggle_clipping();
  // The previous or next page of the picture shown, within its pages.
  void step_page(int delta);
  // F11: the preview alone on the whole of its screen (PREVIEW_SCREEN's when
  // that screen exists), and back.
  void toggle_full_screen();
  // The top-level window that shows the preview full screen; null until
  // the first F11.
  FullScreenPreview* full_screen() const { return full_screen_; }
  bool preview_full_screen() const;
  void render_preview();
  void on_zoom(int direction);
  std::pair<int, int> preview_size();
  int thumb_target_width();
  void scroll_thumbs(int delta);
  bool _on_mousewheel_windows(QObject* watched, QWheelEvent* event);

  ThumbnailList& thumbs() const { return *thumbs_; }
  PreviewPane& preview() const { return *preview_; }

  // --- status line (status_line.cpp) ---
  void build_status_line(QBoxLayout* footer_layout);
  // Shows the current state at once (it also follows it each second).
  void refresh_status();

  // --- settings dialog: opened here, its Save applied here (app.cpp) ---
  void open_settings();
  void apply_settings(const Record& new_cfg);

  // Members, in the order the constructor sets them.
  SettingsRecord cfg;
  bool auto_refresh = true;
  bool only_today = false;
  std::vector<fs::path> files;
  std::optional<FileTime> newest_modified;  // files.front()'s time as its scan read it
  std::optional<int> selected_index;
  std::unique_ptr<ImageLoader> loader;

  // Window parts kept by build_ui.
  QSplitter* paned = nullptr;
  QFrame* left_frame = nullptr;
  QFrame* right_frame = nullptr;
  QPushButton* btn_start = nullptr;
  QPushButton* btn_stop = nullptr;
  QPushButton* btn_settings = nullptr;
  QPushButton* btn_open_latest = nullptr;
  QPushButton* btn_quit = nullptr;
  StatusLine* status_line = nullptr;

  // Worker callbacks hand their widget steps to the UI thread through this;
  // closed at shutdown before the workers are joined.
  UiHandover handover{this};

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  // The keys of the window, bound once as shortcuts and served again by
  // keyPressEvent; false for a key that is not one of them.
  bool on_key(int key);
  static constexpr int kShiftA = static_cast<int>(Qt::ShiftModifier) | Qt::Key_A;
  // The selected position while it lies in the list.
  std::optional<int> selection_in_list() const;
  // list_refresh.cpp
  void take_scan_result(int serial, const ScanResult& result);
  // count_only: a tick while stopped, whose scan only counts new pictures.
  void request_refresh(bool force_latest, bool tick, bool count_only = false);
  std::chrono::steady_clock::time_point scan_began_;
  void close_scans();  // no scan's result nor change reaches this window any more
  void ensure_mailbox();
  void follow_folders(const std::vector<std::string>& folders);
  std::unique_ptr<FolderWatch> folder_watch_;
  QTimer* change_timer_ = nullptr;
  std::chrono::steady_clock::time_point burst_start_;
  int changes_seen_ = 0;
  void release_loader();      // app.cpp
  UiInbox* inbox_ = nullptr;  // child of this window; closed at the close
  ScanRunner scanner_;
  bool scan_running_ = false;
  int scan_serial_ = 0;      // the scan whose result is wanted
  ScanInputs scan_wanted_;   // what it scans
  bool scan_force_ = false;  // force-latest of the requests it serves
  bool scan_count_only_ = false;
  FollowHold hold_;
  QTimer* hold_timer_ = nullptr;
  NewArrivals stopped_arrivals_;
  bool keep_view_ = false;
  bool range_locked_ = false;
  FullScreenPreview* full_screen_ = nullptr;  // child of this window
  bool screen_fallback_logged_ = false;
  int scans_applied_ = 0;
  int scans_dropped_ = 0;
  bool closing_ = false;
  bool sash_placed_ = false;         // until then the left pane has the toolkit's first width
  ThumbnailList* thumbs_ = nullptr;  // child of left_frame
  PreviewPane* preview_ = nullptr;   // child of right_frame
  // Raised by every selection: read-ahead of an earlier one is passed over.
  Generation selection_gen_;
  WheelDedupe wheel_dedupe_;
  QPointer<Settings> settings_dialog_;
  std::unique_ptr<CloseRequestRoute> close_route_;
};

}  // namespace orvante
