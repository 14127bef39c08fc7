#include "window/thumb_tile.hpp"

#include <QFrame>
#include <QMouseEvent>
#include <QStyle>
#include <QVBoxLayout>

#include "base/file_time.hpp"
#include "base/utf8.hpp"
#include "settings/log.hpp"

namespace orvante {

void TileLabel::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && on_left_press) on_left_press();
  QLabel::mousePressEvent(event);
}

TileFacts tile_facts(const std::filesystem::path& src, int thumb_width) {
  std::error_code ec;
  // Follows links, as the scan does; the system's own seconds and
  // nanoseconds, so a time beyond 2262 still shows.
  const std::optional<FileTime> modified = modification_time(src, ec);
  return tile_facts(src, modified, thumb_width);
}

TileFacts tile_facts(const std::filesystem::path& src, std::optional<FileTime> modified, int thumb_width) {
  TileFacts facts;
  if (!modified) {
    // A file gone since the scan keeps its place with an empty stamp; its
    // key matches nothing, so it never takes an earlier picture.
    return facts;
  }
  facts.stamp = QString::fromStdString(local_timestamp(*modified));
  facts.key = QString::fromStdString(utf8_path(src)) + QChar('\n') + QString::fromStdString(exact_text(*modified)) +
              QChar('\n') + QString::number(thumb_width);
  return facts;
}

QString tile_style_sheet(const QString& panel, const QString& fg, const QString& border) {
  return QString(
             "#thumb_frame { background: %1; }"
             "QFrame#tile { background: %1; border: 1px solid %3; }"
             "QLabel#tile_picture { color: %2; background: %1; border: none; }"
             "QLabel#tile_time { color: %2; background: %1; border: none; }")
      .arg(panel, fg, border);
}

ThumbTile build_thumb_tile(QWidget* parent, const TileFacts& facts, const QFont& time_font, const QPixmap& picture) {
  ThumbTile t;
  t.tile = new QFrame(parent);
  t.tile->setObjectName("tile");
  t.key = facts.key;
  auto* column = new QVBoxLayout(t.tile);
  // Inside the 1-pixel ring of the style sheet, the 1-pixel flat border.
  column->setContentsMargins(1, 1, 1, 1);
  column->setSpacing(0);

  t.picture = new TileLabel(t.tile);
  t.picture->setObjectName("tile_picture");
  t.picture->setAlignment(Qt::AlignCenter);
  if (!picture.isNull()) t.picture->setPixmap(picture);
  column->addWidget(t.picture);

  t.time = new TileLabel(facts.stamp, t.tile);
  t.time->setObjectName("tile_time");
  t.time->setFont(time_font);
  t.time->setAlignment(Qt::AlignCenter);
  column->addWidget(t.time);
  return t;
}

QString selected_tile_style(const QString& fill, const QString& ring) {
  return QString(
             "QFrame#tile[selected=\"true\"] { background: %1; border: 1px solid %2; }"
             "QFrame#tile[selected=\"true\"] QLabel#tile_picture { background: %1; }"
             "QFrame#tile[selected=\"true\"] QLabel#tile_time { background: %1; }")
      .arg(fill, ring);
}

bool set_tile_selected(const ThumbTile& tile, bool selected) {
  if (tile_selected(tile.tile) == selected) return false;
  // A property, as the style sheet's selector reads it.
  tile.tile->setProperty("selected", selected);
  // A style sheet reads a property only when the widget is polished again.
  for (QWidget* w :
       {static_cast<QWidget*>(tile.tile), static_cast<QWidget*>(tile.picture), static_cast<QWidget*>(tile.time)}) {
    if (!w) continue;
    w->style()->unpolish(w);
    w->style()->polish(w);
    w->update();
  }
  return true;
}

bool tile_selected(const QFrame* tile) { return tile->property("selected").toBool(); }

void mark_tile_broken(QFrame* tile, const std::filesystem::path& src, const std::string& reason, int width) {
  const QString why = QString::fromStdString(reason);
  tile->setProperty("broken_reason", why);
  tile->setToolTip(QString::fromStdString(utf8_path(src)) + QChar('\n') + why);
  if (auto* picture = tile->findChild<QLabel*>("tile_picture")) {
    // U+26A0, a warning sign: the tile keeps a picture's room instead of
    // collapsing to its time stamp.
    picture->setText(QStringLiteral("\u26a0\ncannot be shown"));
    picture->setMinimumSize(width, 64);
  }
}

QString tile_broken_reason(const QFrame* tile) { return tile->property("broken_reason").toString(); }

void mend_tile(QFrame* tile, const std::filesystem::path& src) {
  tile->setProperty("broken_reason", QVariant());
  tile->setToolTip(QString::fromStdString(utf8_path(src)));
  if (auto* picture = tile->findChild<QLabel*>("tile_picture")) picture->setMinimumSize(0, 0);
}

}  // namespace orvante
