#pragma once

#include <QObject>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "base/file_time.hpp"
#include "scan/folder_watch.hpp"
#include "scan/scan_runner.hpp"
#include "settings/settings_record.hpp"
#include "window/follow_hold.hpp"
#include "window/status_inputs.hpp"
#include "window/worker_boundary.hpp"

class QTimer;

namespace orvante {

class UiInbox;

// The state the user meets every second, without a widget: the settings
// record, the scans with their serial, the folder watch and its bursts of
// changes, the file list, the selection, auto-refresh and the hold. The
// panes follow it through its signals; it never reaches for them.
class ViewerController : public QObject {
  Q_OBJECT

 public:
  // What a selection does to the preview's view.
  enum class ViewChange {
    none,   // nothing newly selected: the current picture (or none) is shown again
    keep,   // the same picture again, in the view the user left it
    carry,  // another picture, at the same zoom and centre (KEEP_VIEW)
    reset,  // another picture, fitted
  };

  // `scan_seams` (tests) are told of the folder scans' reads.
  explicit ViewerController(Record settings, ScanSeams scan_seams = {}, QObject* parent = nullptr);
  ~ViewerController() override;
  ViewerController(const ViewerController&) = delete;
  ViewerController& operator=(const ViewerController&) = delete;

  SettingsRecord& settings() { return cfg_; }
  const SettingsRecord& settings() const { return cfg_; }

  // --- the list and the selection
  const std::vector<std::filesystem::path>& files() const { return files_; }
  // files().front()'s time as its scan read it.
  std::optional<FileTime> newest_modified() const { return newest_modified_; }
  std::optional<int> selected_index() const { return selected_index_; }
  // The selected position while it lies in the list.
  std::optional<int> selection_in_list() const;
  // Raised by every selection: read-ahead of an earlier one is passed over.
  const Generation& selection_generation() const { return selection_gen_; }
  void select_index(int idx, bool keep_view = false);
  void select_rel(int delta);
  void open_latest();
  // Puts the selection at `idx` without a word to the panes: a list that
  // shrank under a selection leaves one like it.
  void place_selection(std::optional<int> idx) { selected_index_ = idx; }

  // --- auto-refresh, its timer and the scans
  bool auto_refresh() const { return auto_refresh_; }
  bool only_today() const { return only_today_; }
  void set_only_today(bool on);
  void toggle_auto();
  void on_start();
  void on_stop();
  // The first refresh, then the chain of ticks.
  void refresh_list_initial();
  void on_timer();
  // Starts the scan and returns; the rest of the refresh runs on this thread
  // with its result (apply_scan). A running scan is made obsolete by it; only
  // a tick is served by a scan still running over the same inputs.
  void refresh_list(bool force_latest = false);
  // The list from a scan's result, and the selection that follows from it.
  void apply_scan(const ScanResult& result, bool force_latest);
  // The inputs a refresh scans now: the watch folders, "Today only", LAST_N.
  ScanInputs scan_inputs() const;
  bool scan_running() const { return scan_running_; }
  int scans_applied() const { return scans_applied_; }
  int scans_started() const { return scan_serial_; }
  int scans_dropped() const { return scans_dropped_; }
  // A change in a watch folder that may bring a picture (folder_watch's
  // threads post it): a refresh with the newest selected after a short
  // quiet. A whole change (see FolderWatch::Changed) that begins a burst is
  // refreshed at once, and the rest of the burst after its quiet.
  void on_folder_change(bool whole = false);
  int changes_seen() const { return changes_seen_; }
  bool notifications_on() const;
  bool following_folders() const { return folder_watch_ != nullptr; }

  // --- the hold of the following (HOLD_SECONDS) and the kept view (KEEP_VIEW)
  // Begun or lengthened by a zoom, a pan or a selection.
  void hold_following();
  // Ends the hold at once; with follow_now, and pictures come meanwhile,
  // the newest is selected without waiting for the next tick.
  void end_hold(bool follow_now = false);
  bool holding() const { return hold_.active(FollowHold::Clock::now()); }
  // The pictures come since the stop, while auto-refresh is stopped and
  // HOLD_SECONDS is present.
  std::optional<int> new_since_stop() const;
  bool keeps_view() const { return keep_view_; }
  void toggle_keep_view();

  // The settings dialog's Save: merged key by key, written, and the list
  // refreshed without a jump to the newest.
  void apply_settings(const Record& changes);

  // What the status line says of this state; the panes add their own parts.
  StatusInputs status_inputs() const;

  // No scan's result nor change reaches this controller any more.
  void close();

 signals:
  // The list was replaced by a scan's; keep_scroll while a held picture stays.
  // A scan that follows the newest picture tells its selection first.
  void list_changed(const ScanResult& result, bool keep_scroll);
  // The picture to show, selected_index() within files(), or none.
  void current_changed(ViewerController::ViewChange how);
  // Something the status line shows changed.
  void status_changed();
  void settings_applied();

 private:
  void schedule_refresh();
  void take_scan_result(int serial, const ScanResult& result);
  // count_only: a tick while stopped, whose scan only counts new pictures.
  void request_refresh(bool force_latest, bool tick, bool count_only = false);
  void ensure_mailbox();
  void follow_folders(const std::vector<std::string>& folders);

  SettingsRecord cfg_;
  bool auto_refresh_ = true;
  bool only_today_ = false;
  std::vector<std::filesystem::path> files_;
  std::optional<FileTime> newest_modified_;
  std::optional<int> selected_index_;
  Generation selection_gen_;

  UiInbox* inbox_ = nullptr;  // child of this controller; closed at the close
  ScanRunner scanner_;
  bool scan_running_ = false;
  int scan_serial_ = 0;      // the scan whose result is wanted
  ScanInputs scan_wanted_;   // what it scans
  bool scan_force_ = false;  // force-latest of the requests it serves
  bool scan_count_only_ = false;
  std::chrono::steady_clock::time_point scan_began_;
  int scans_applied_ = 0;
  int scans_dropped_ = 0;

  std::unique_ptr<FolderWatch> folder_watch_;
  QTimer* change_timer_ = nullptr;
  std::chrono::steady_clock::time_point burst_start_;
  bool burst_pending_ = false;  // changes of the burst not refreshed yet
  int changes_seen_ = 0;

  FollowHold hold_;
  QTimer* hold_timer_ = nullptr;
  NewArrivals stopped_arrivals_;
  bool keep_view_ = false;
  bool closing_ = false;
};

}  // namespace orvante
