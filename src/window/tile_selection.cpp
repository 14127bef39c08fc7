// The selected tile: its mark, scrolling it into view, and its thumbnail as
// the preview's first picture of a new selection.
#include <QFrame>
#include <QLabel>
#include <QScrollArea>

#include "base/utf8.hpp"
#include "window/app.hpp"
#include "window/thumb_tile.hpp"

namespace orvante {

namespace {

// The tiles of the current list in list order (replaced ones are renamed
// before they go).
QList<QFrame*> current_tiles(QWidget* thumb_frame) {
  if (!thumb_frame) return {};
  return thumb_frame->findChildren<QFrame*>("tile", Qt::FindDirectChildrenOnly);
}

QFrame* tile_at(QWidget* thumb_frame, std::optional<int> idx) {
  if (!idx || *idx < 0) return nullptr;
  QList<QFrame*> tiles = current_tiles(thumb_frame);
  return *idx < tiles.size() ? tiles[*idx] : nullptr;
}

}  // namespace

void App::mark_selected_tile() {
  const bool in_list = selected_index && *selected_index >= 0 && *selected_index < static_cast<int>(files.size());
  QList<QFrame*> tiles = current_tiles(thumb_frame);
  for (qsizetype i = 0; i < tiles.size(); ++i) set_tile_selected(tiles[i], in_list && i == *selected_index);
}

void App::show_selected_tile() {
  QFrame* tile = tile_at(thumb_frame, selected_index);
  if (!tile || !thumb_canvas) return;
  // The 4 pixels around a tile come along, so its ring shows whole.
  thumb_canvas->ensureWidgetVisible(tile, 0, 4);
}

QPixmap App::tile_thumbnail(int idx, const fs::path& src) const {
  QFrame* tile = tile_at(thumb_frame, idx);
  if (!tile) return {};
  // The key starts with the source path: a tile of another picture (the
  // list changed under this position) never stands in for this one.
  if (tile_key(tile).section(QChar('\n'), 0, 0) != QString::fromStdString(utf8_path(src))) return {};
  QLabel* picture = tile_picture(tile);
  return picture ? picture->pixmap() : QPixmap();
}

}  // namespace orvante
