#pragma once

#include <QFont>
#include <QLabel>

#include <QPixmap>
#include <QString>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include "base/file_time.hpp"

class QFrame;
class QMouseEvent;

namespace orvante {

// A label of a tile that reports left presses (the click that selects its
// tile); double clicks and context menus are left to the file actions.
class TileLabel : public QLabel {
 public:
  using QLabel::QLabel;
  std::function<void()> on_left_press;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
};

// One tile of the list: the frame, its picture above its time stamp, and the
// key of what it shows (see TileFacts).
struct ThumbTile {
  QFrame* tile = nullptr;
  TileLabel* picture = nullptr;
  TileLabel* time = nullptr;
  QString key;
};

// What a file shows in its tile: the modification time as time-stamp text
// (empty when the file vanished or cannot be read since the scan) and a key
// that names this picture at this time and thumbnail width.
struct TileFacts {
  QString stamp;
  QString key;
};
TileFacts tile_facts(const std::filesystem::path& src, int thumb_width);
// The same with the time already read (nothing: the file vanished).
TileFacts tile_facts(const std::filesystem::path& src, std::optional<FileTime> modified, int thumb_width);

// The style of thumb_frame and its tiles, one sheet for all of them: a tile
// is a 1-pixel ring in `border` around a 1-pixel flat border of `panel`.
QString tile_style_sheet(const QString& panel, const QString& fg, const QString& border);

// A tile in parent: the picture label (showing `picture` when it is not null)
// above the time-stamp label in `time_font`.
ThumbTile build_thumb_tile(QWidget* parent, const TileFacts& facts, const QFont& time_font, const QPixmap& picture);

// The look of the selected tile, added to the tile sheet: a ring in `ring`
// and a background of `fill` of its own, in the same 1 pixel, so that the
// layout stays as it is.
QString selected_tile_style(const QString& fill, const QString& ring);
// Marks or unmarks a tile as the selected one; false when it already was.
bool set_tile_selected(const ThumbTile& tile, bool selected);
// Whether the tile's frame carries the mark.
bool tile_selected(const QFrame* tile);

// A tile whose picture cannot be shown: a mark in place of the thumbnail
// (`width` wide, as a thumbnail would be), and the picture's path and the
// reason as the tile's tooltip.
void mark_tile_broken(QFrame* tile, const std::filesystem::path& src, const std::string& reason, int width);
// The reason a tile is marked with; empty when it is not.
QString tile_broken_reason(const QFrame* tile);
// A broken tile whose thumbnail came after all: its mark and reason go.
void mend_tile(QFrame* tile, const std::filesystem::path& src);

}  // namespace orvante
