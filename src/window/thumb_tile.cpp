#include "window/thumb_tile.hpp"

#include <QFrame>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <chrono>

#include "settings/log.hpp"

namespace orvante {

void TileLabel::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && on_left_press) on_left_press();
  QLabel::mousePressEvent(event);
}

TileFacts tile_facts(const std::filesystem::path& src, int thumb_width) {
  std::error_code ec;
  // Follows links, as the scan does.
  auto modified = std::filesystem::last_write_time(src, ec);
  return tile_facts(src, ec ? std::nullopt : std::optional<std::filesystem::file_time_type>(modified), thumb_width);
}

TileFacts tile_facts(const std::filesystem::path& src, std::optional<std::filesystem::file_time_type> modified,
                     int thumb_width) {
  TileFacts facts;
  if (!modified) {
    // A file gone since the scan keeps its place with an empty stamp; its
    // key matches nothing, so it never takes an earlier picture.
    return facts;
  }
  auto sys = std::chrono::file_clock::to_sys(*modified);
  double seconds = std::chrono::duration<double>(sys.time_since_epoch()).count();
  facts.stamp = QString::fromStdString(local_timestamp(seconds));
  facts.key = QString::fromStdString(src.string()) + QChar('\n') +
              QString::number(static_cast<qlonglong>(modified->time_since_epoch().count())) + QChar('\n') +
              QString::number(thumb_width);
  return facts;
}

QString tile_style_sheet(const QString& panel, const QString& fg, const QString& border) {
  return QString(
             "#thumb_frame { background: %1; }"
             "QFrame#tile { background: %1; border: 1px solid %3; }"
             "QLabel#tile_picture { background: %1; border: none; }"
             "QLabel#tile_time { color: %2; background: %1; border: none; }")
      .arg(panel, fg, border);
}

ThumbTile build_thumb_tile(QWidget* parent, const TileFacts& facts, const QFont& time_font, const QPixmap& picture) {
  ThumbTile t;
  t.tile = new QFrame(parent);
  t.tile->setObjectName("tile");
  t.tile->setProperty("thumb_key", facts.key);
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

QString tile_key(const QFrame* tile) { return tile->property("thumb_key").toString(); }

QLabel* tile_picture(const QFrame* tile) {
  return tile->findChild<QLabel*>("tile_picture", Qt::FindDirectChildrenOnly);
}

}  // namespace orvante
