#pragma once

#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "pipeline/image_loader.hpp"
#include "settings/settings_record.hpp"
#include "window/thumb_tile.hpp"
#include "window/wheel_filter.hpp"
#include "window/worker_boundary.hpp"

class QCheckBox;
class QFrame;
class QLabel;
class QScrollArea;
class QScrollBar;
class QWheelEvent;

namespace orvante {

namespace fs = std::filesystem;

// The left pane: the file count, "Today only", and the column of tiles of
// the newest pictures with their thumbnails, scrolled by keys and wheel.
class ThumbnailList : public QObject {
  Q_OBJECT

 public:
  // What the list asks of the window.
  struct Hooks {
    std::function<void(bool)> today_toggled;
    std::function<void(int)> select;  // a left press on the tile at this position
    // Gives a new tile the file actions of src.
    std::function<void(const ThumbTile&, const fs::path&)> attach_actions;
  };

  // Fills `pane`.
  ThumbnailList(QFrame* pane, const Record& cfg, bool only_today, ImageLoader& loader, Hooks hooks);
  // A thumbnail still on its way is dropped.
  ~ThumbnailList() override;

  // The refresh's step for the list: the count, and tiles for files (whose
  // facts are at thumbnail width `width`), scrolled to the top unless
  // keep_scroll. The tiles shown stay when they show the same files at the
  // same times and width.
  void show_files(const std::vector<fs::path>& files, const std::vector<TileFacts>& facts, int width,
                  bool keep_scroll = false);

  // Asks for the tiles' thumbnails again (files as shown, at width): after
  // a change of display range their renditions have other names. Each tile
  // keeps its picture until the new one comes.
  void request_thumbs_again(const std::vector<fs::path>& files, int width);

  // Scrolls by a delta in sixtieths of a unit.
  void scroll_thumbs(int delta);
  // A wheel turn: by its pixels where the device gives them (a touchpad),
  // else by whole notches, small deltas added up; false when it moved nothing.
  bool scroll_by_wheel(const QWheelEvent* event);
  // Whether o is the list's scroll area or inside it.
  bool contains(const QObject* o) const;
  // Keeps the inner frame at the scroll area's width, scrolled to the left.
  void _thumb_on_config();

  // Marks the tile at idx (nothing: none) and unmarks the others.
  void mark_selected(std::optional<int> idx);
  // Scrolls the list just enough to show the tile at idx whole.
  void show_tile(std::optional<int> idx);
  // The thumbnail the tile at idx shows, when that tile is src's.
  QPixmap tile_thumbnail(int idx, const fs::path& src) const;

  // The completion of a thumbnail request of list generation gen, as the
  // loader calls it on a worker: the rendition is shown in label unless the
  // list has been replaced or the label is gone.
  CompletionCallback thumb_ready(int gen, QPointer<QLabel> label);
  // The failure of that request: the tile is marked with the reason.
  FailureCallback thumb_failed(int gen, QPointer<QFrame> tile, int width);

  int thumb_gen() const { return thumb_gen_.current(); }
  QLabel* count_label() const { return count_label_; }
  QCheckBox* today_chk() const { return today_chk_; }
  QScrollArea* thumb_canvas() const { return thumb_canvas_; }
  QScrollBar* thumb_scroll() const { return thumb_scroll_; }
  QWidget* thumb_frame() const { return thumb_frame_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void rebuild_tiles(const std::vector<fs::path>& files, const std::vector<TileFacts>& facts, int width);
  void retry_broken_tiles(const std::vector<fs::path>& files, int width);
  const ThumbTile* tile_at(std::optional<int> idx) const;

  ImageLoader& loader_;
  UiInbox* inbox_ = nullptr;  // child of this list: the workers' results come through it
  Hooks hooks_;
  QLabel* count_label_ = nullptr;
  QCheckBox* today_chk_ = nullptr;
  QScrollArea* thumb_canvas_ = nullptr;
  QScrollBar* thumb_scroll_ = nullptr;
  QWidget* thumb_frame_ = nullptr;
  // The tiles in thumb_frame, in list order.
  std::vector<ThumbTile> tiles_;
  // Raised on the UI thread by every new set of tiles; the thumbnail
  // workers' steps hold copies.
  Generation thumb_gen_;
  WheelSteps wheel_steps_;
};

}  // namespace orvante
