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

#include "scan/folder_watch.hpp"
#include "pipeline/image_loader.hpp"
#include "scan/scan_runner.hpp"
#include "pipeline/sharp_source.hpp"
#include "window/ui_handover.hpp"
#include "settings/settings_record.hpp"
#include "window/preview_drawn.hpp"
#include "window/thumb_tile.hpp"
#include "window/wheel_filter.hpp"

class QBoxLayout;
class QCheckBox;
class QFrame;
class QLabel;
class QPushButton;
class QScrollArea;
class QScrollBar;
class QTimer;
class QSplitter;
class QWheelEvent;
class QMouseEvent;
class QPixmap;

namespace orvante {

namespace fs = std::filesystem;

class CloseRequestRoute;
class StatusLine;
class PreviewCanvas;
class UiInbox;
class Settings;

// The one main window: owns the settings record, the loader, the file list,
// the selection and the preview's zoom and pan for the life of the program.
class App : public QMainWindow {
  Q_OBJECT

 public:
  App();
  ~App() override;

  // --- shell (app.cpp) ---
  void set_icon();
  void build_ui();
  void place_sash_later();
  void on_close();
  // Loaders of closed windows whose workers have not all ended yet: a
  // process that outlives its window (a test) waits for this to reach 0.
  static int loaders_being_released();

  // --- image list and auto-refresh (image_list.cpp) ---
  int thumb_target_width();
  void scroll_thumbs(int delta);
  bool _on_mousewheel_windows(QObject* watched, QWheelEvent* event);
  void _on_mousewheel_linux(int button);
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
  void _thumb_on_config();
  // Thumbnail worker: shows the rendition in label unless the list of
  // generation gen has been replaced or the label is gone.
  void thumb_ready(int gen, QPointer<QLabel> label, const fs::path& src, const std::string& cached_path);

  // --- preview, zoom and pan (preview.cpp) ---
  void select_rel(int delta);
  void select_index(int idx, bool keep_view = false);
  std::pair<int, int> preview_size();
  void render_preview();
  void on_drag_start(int x, int y);
  void on_drag_move(int x, int y);
  void on_drag_end();
  void on_zoom(int direction);
  void open_latest();
  // Preview worker: draws the rendition of the render of generation gen made
  // at view size tw x th, unless a later render has replaced it.
  void ready(int gen, int tw, int th, const fs::path& src, const std::string& cached_path);
  int preview_generation() const { return preview_gen_->load(); }
  // The view shows the finished drawing of the latest render.
  bool preview_settled() const;
  // Where the whole picture that the view shows lies now, as
  // preview_geometry places it; nothing while the view shows none.
  std::optional<PreviewPlacement> drawn_placement() const;
  // The decoded source kept for the zoomed view of the selected picture.
  const SharpSource& sharp_source() const { return sharp_; }

  // --- the selected tile (tile_selection.cpp) ---
  // Marks the tile at selected_index and unmarks the others.
  void mark_selected_tile();
  // Scrolls the list just enough to show the selected tile whole.
  void show_selected_tile();
  // The thumbnail the tile at idx shows, when that tile is src's.
  QPixmap tile_thumbnail(int idx, const fs::path& src) const;

  // --- file actions (file_actions.cpp) ---
  void open_default(const fs::path& path);
  void open_in_explorer(const fs::path& path);
  void sendto_desktop(const fs::path& path);
  void sendto_documents(const fs::path& path);
  std::vector<std::pair<std::string, fs::path>> get_sendto_items();
  void sendto_dynamic(const fs::path& path, const fs::path& shortcut_path);

  // --- status line (status_line.cpp) ---
  void build_status_line(QBoxLayout* footer_layout);
  // Shows the current state at once (it also follows it each second).
  void refresh_status();

  // --- settings dialog (settings_dialog.cpp) ---
  void open_settings();
  void apply_settings(const Record& new_cfg);

  // Members, in the order the constructor sets them.
  SettingsRecord cfg;
  bool auto_refresh = true;
  bool only_today = false;
  std::vector<fs::path> files;
  std::optional<FileTime> newest_modified;  // files.front()'s time as its scan read it
  std::optional<int> selected_index;
  double zoom = 1.0;
  std::pair<int, int> pan{0, 0};
  std::optional<std::pair<int, int>> drag_start;
  int preview_item = 0;  // id of the picture item drawn last in preview_canvas; 0 for nothing
  std::unique_ptr<ImageLoader> loader;
  // Written on the UI thread only; the thumbnail worker reads it.
  std::atomic<int> thumb_gen{0};

  // Window parts kept by build_ui.
  QSplitter* paned = nullptr;
  QFrame* left_frame = nullptr;
  QFrame* right_frame = nullptr;
  QPushButton* btn_start = nullptr;
  QPushButton* btn_stop = nullptr;
  QPushButton* btn_settings = nullptr;
  QPushButton* btn_open_latest = nullptr;
  QPushButton* btn_quit = nullptr;
  QLabel* count_label = nullptr;
  QCheckBox* today_chk = nullptr;
  QScrollArea* thumb_canvas = nullptr;
  QScrollBar* thumb_scroll = nullptr;
  QWidget* thumb_frame = nullptr;
  QWidget* thumb_window = nullptr;
  PreviewCanvas* preview_canvas = nullptr;
  StatusLine* status_line = nullptr;

  // Worker callbacks hand their widget steps to the UI thread through this;
  // closed at shutdown before the workers are joined.
  UiHandover handover{this};

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void build_left_pane();   // image_list.cpp
  void build_right_pane();  // preview.cpp
  // list_refresh.cpp
  void take_scan_result(int serial, const ScanResult& result);
  void request_refresh(bool force_latest, bool tick);
  std::chrono::steady_clock::time_point scan_began_;
  void close_scans();  // no scan's result nor change reaches this window any more
  void ensure_mailbox();
  void follow_folders(const std::vector<std::string>& folders);
  std::unique_ptr<FolderWatch> folder_watch_;
  QTimer* change_timer_ = nullptr;
  std::chrono::steady_clock::time_point burst_start_;
  int changes_seen_ = 0;
  void release_loader();  // app.cpp
  void rebuild_tiles(const std::vector<TileFacts>& facts, int width);  // image_list.cpp
  UiInbox* inbox_ = nullptr;  // child of this window; closed at the close
  ScanRunner scanner_;
  bool scan_running_ = false;
  int scan_serial_ = 0;      // the scan whose result is wanted
  ScanInputs scan_wanted_;   // what it scans
  bool scan_force_ = false;  // force-latest of the requests it serves
  int scans_applied_ = 0;
  int scans_dropped_ = 0;
  bool closing_ = false;
  bool sash_placed_ = false;  // until then the left pane has the toolkit's first width
  // Drops completions of superseded renders; shared with the loader's tests.
  const std::shared_ptr<std::atomic<int>> preview_gen_ = std::make_shared<std::atomic<int>>(0);
  bool render_queued_ = false;       // a render after a size change or a pan is pending
  void queue_render();
  void clear_preview();
  void show_stand_in(const fs::path& src, const PreviewView& view);
  void free_on_worker(SharpPictureRef picture);
  std::optional<PreviewDrawn> drawn_;  // what the preview view shows
  int settled_gen_ = -1;               // the render whose finished drawing is shown
  // Raised by every selection: read-ahead of an earlier one is passed over.
  std::atomic<int> selection_gen_{0};
  SharpSource sharp_;
  WheelDedupe wheel_dedupe_;
  QPointer<Settings> settings_dialog_;
  std::unique_ptr<CloseRequestRoute> close_route_;
};

}  // namespace orvante
