#pragma once

#include <QMainWindow>
#include <QPointer>
#include <filesystem>
#include <memory>
#include <optional>

#include "base/work_seams.hpp"
#include "pipeline/image_loader.hpp"
#include "window/preview_pane.hpp"
#include "window/thumbnail_list.hpp"
#include "window/viewer_controller.hpp"
#include "window/wheel_filter.hpp"

class QBoxLayout;
class QFrame;
class QPushButton;
class QSplitter;
class QWheelEvent;

namespace orvante {

namespace fs = std::filesystem;

class CloseRequestRoute;
class FullScreenPreview;
class StatusLine;
class Settings;

// The one main window: builds the two panes (the thumbnail list on the left,
// the preview on the right), the footer and the status line, and wires them
// to the controller, which holds the settings record, the list and the
// selection, and to the loader that makes their pictures.
class App : public QMainWindow {
  Q_OBJECT

 public:
  // The window's parts kept by build_ui.
  struct Parts {
    QSplitter* paned = nullptr;
    QFrame* left_frame = nullptr;
    QFrame* right_frame = nullptr;
    QPushButton* btn_start = nullptr;
    QPushButton* btn_stop = nullptr;
    QPushButton* btn_settings = nullptr;
    QPushButton* btn_open_latest = nullptr;
    QPushButton* btn_quit = nullptr;
    StatusLine* status_line = nullptr;
  };

  // `scan_seams` (tests) are told of the folder scans' reads.
  explicit App(ScanSeams scan_seams = {});
  ~App() override;

  ViewerController& controller() const { return *controller_; }
  ImageLoader& loader() const { return *loader_; }
  ThumbnailList& thumbs() const { return *thumbs_; }
  PreviewPane& preview() const { return *preview_; }
  const Parts& parts() const { return parts_; }

  // Quit, the window's close and the session's end: the settings saved, the
  // cache deleted, no worker waited for.
  void on_close();
  // The settings dialog: opened here, its Save applied here.
  void open_settings();
  void apply_settings(const Record& new_cfg);

  // The selected picture (or none) shown in the preview and marked in the list.
  void render_preview();
  // Shows the current state in the status line at once (it also follows it
  // each second).
  void refresh_status();
  // The width the list's thumbnails are asked for.
  int thumb_target_width();
  // The sash placement after the start has run (placed or left alone).
  bool sash_placed() const { return sash_placed_; }
  // The top-level window that shows the preview full screen; null until
  // the first F11.
  FullScreenPreview* full_screen() const { return full_screen_; }
  bool preview_full_screen() const;
  // Told as the closed window's loader is handed to the input pool to be
  // joined and freed there, and once it is: nothing waits for its workers,
  // but a test that outlives the window may.
  void set_release_work(WorkSeams seams) { release_work_ = std::move(seams); }

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void set_icon();
  void build_ui();
  void build_status_line(QBoxLayout* footer_layout);
  void place_sash_later();
  void release_loader();
  // The controller's signals, carried out on the panes.
  void show_list(const ScanResult& result, bool keep_scroll);
  void show_current(ViewerController::ViewChange how);
  // The neighbours' previews of a new selection, older one first.
  void read_ahead(int idx);
  // The keys of the window, bound once as shortcuts and served again by
  // keyPressEvent; false for a key that is not one of them.
  bool on_key(int key);
  static constexpr int kShiftA = static_cast<int>(Qt::ShiftModifier) | Qt::Key_A;
  // --- display range, histogram and clipping (app_range.cpp) ---
  // A: the automatic range, found anew for each picture.
  void range_auto();
  // Shift+A: the range of the picture shown now, for those that follow.
  void lock_range();
  // What the status line says of the range the shown picture went through.
  std::optional<QString> range_status() const;
  // The previous or next page of the picture shown, within its pages.
  void step_page(int delta);
  // F11: the preview alone on the whole of its screen (PREVIEW_SCREEN's when
  // that screen exists), and back.
  void toggle_full_screen();
  bool on_mousewheel(QWheelEvent* event);

  std::unique_ptr<ViewerController> controller_;
  std::unique_ptr<ImageLoader> loader_;
  // Holds the loader's workers from a refresh's list to its selection.
  std::optional<ImageLoader::Batch> refresh_batch_;
  Parts parts_;
  ThumbnailList* thumbs_ = nullptr;  // child of left_frame
  PreviewPane* preview_ = nullptr;   // child of right_frame
  bool range_locked_ = false;
  FullScreenPreview* full_screen_ = nullptr;  // child of this window
  bool screen_fallback_logged_ = false;
  bool closing_ = false;
  bool sash_placed_ = false;  // until then the left pane has the toolkit's first width
  WheelDedupe wheel_dedupe_;
  QPointer<Settings> settings_dialog_;
  std::unique_ptr<CloseRequestRoute> close_route_;
  WorkSeams release_work_;
};

}  // namespace orvante
