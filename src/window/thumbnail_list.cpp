// The left pane: the tile list of the newest pictures, the tiles' thumbnails
// from the workers, the selected tile's mark, and the list's scrolling.
#include "window/thumbnail_list.hpp"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <memory>
#include <stdexcept>

#include "base/utf8.hpp"
#include "pipeline/rendition_image.hpp"
#include "settings/keys.hpp"
#include "settings/record_values.hpp"
#include "window/list_geometry.hpp"
#include "window/status_line.hpp"
#include "window/window_style.hpp"

namespace orvante {

ThumbnailList::ThumbnailList(QFrame* pane, const Record& c, bool only_today, ImageLoader& loader, Hooks hooks)
    : QObject(pane), loader_(loader), inbox_(new UiInbox(this)), hooks_(std::move(hooks)) {
  const QString fg = QString::fromStdString(theme_color(c, keys::THEME_FG));
  const QString panel = QString::fromStdString(theme_color(c, keys::THEME_PANEL));
  const QString border = QString::fromStdString(theme_color(c, keys::THEME_BORDER));

  auto* column = new QVBoxLayout(pane);
  column->setContentsMargins(0, 0, 0, 0);  // the pane's ring insets the contents by itself
  column->setSpacing(0);

  auto* top_bar = new QFrame(pane);
  top_bar->setObjectName("top_bar");
  top_bar->setStyleSheet(style_rule("top_bar", panel));
  auto* bar = new QHBoxLayout(top_bar);
  bar->setContentsMargins(8, 6, 8, 6);
  // The stretch between the two is their gap: a fixed one would squeeze the
  // check box's text at the pane's minimum width.
  bar->setSpacing(0);
  count_label_ = new QLabel("0 files", top_bar);
  count_label_->setObjectName("count_label");
  count_label_->setStyleSheet(label_rule("count_label", fg, panel));
  // Where both cannot show whole, the count gives way, not the check box.
  count_label_->setMinimumWidth(1);
  bar->addWidget(count_label_);
  bar->addStretch(1);
  today_chk_ = new QCheckBox("Today only", top_bar);
  today_chk_->setObjectName("today_chk");
  // The text in `fg` through the palette alone: a style sheet colour would
  // also become the colour of the platform's tick, pale on its white box.
  QPalette chk_palette = today_chk_->palette();
  chk_palette.setColor(QPalette::WindowText, QColor(fg));
  today_chk_->setPalette(chk_palette);
  today_chk_->setChecked(only_today);
  connect(today_chk_, &QCheckBox::toggled, this, [this](bool on) { hooks_.today_toggled(on); });
  bar->addWidget(today_chk_);
  column->addWidget(top_bar);

  thumb_canvas_ = new QScrollArea(pane);
  thumb_canvas_->setObjectName("thumb_canvas");
  thumb_canvas_->setFrameShape(QFrame::NoFrame);
  thumb_canvas_->setStyleSheet(style_rule("thumb_canvas", panel));
  thumb_canvas_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  thumb_canvas_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // The inner frame keeps the canvas's width and grows with its tiles, so the
  // scrolled range is always the tiles' bounding box.
  thumb_canvas_->setWidgetResizable(true);
  // thumb_frame lives in a holder that the canvas scrolls: each new set of
  // tiles is built in a new thumb_frame beside the shown one.
  auto* holder = new QWidget();
  holder->setObjectName("thumb_holder");
  holder->setStyleSheet(tile_style_sheet(panel, fg, border) +
                        selected_tile_style(QString::fromStdString(theme_color(c, keys::THEME_ACCENT)), fg));
  auto* holder_layout = new QVBoxLayout(holder);
  holder_layout->setContentsMargins(0, 0, 0, 0);
  holder_layout->setSpacing(0);
  auto* frame = new QFrame(holder);
  frame->setObjectName("thumb_frame");
  frame->setFrameShape(QFrame::NoFrame);
  holder_layout->addWidget(frame);
  thumb_frame_ = frame;
  thumb_canvas_->setWidget(holder);
  thumb_scroll_ = thumb_canvas_->verticalScrollBar();
  // Thumbnails of the pane's width minus 16 reach under the scroll bar, so
  // the column is wider than its view; shifted sideways to show a tile, it
  // would cut the tiles' rings at their left. It stays at its left edge.
  QScrollBar* sideways = thumb_canvas_->horizontalScrollBar();
  connect(sideways, &QScrollBar::valueChanged, this, [sideways](int value) {
    if (value != 0) sideways->setValue(0);
  });
  column->addWidget(thumb_canvas_, 1);
  thumb_canvas_->installEventFilter(this);

  QTimer::singleShot(200, this, [this] { _thumb_on_config(); });
}

ThumbnailList::~ThumbnailList() { inbox_->close(); }

bool ThumbnailList::eventFilter(QObject* watched, QEvent* event) {
  if (watched == thumb_canvas_ && event->type() == QEvent::Resize) {
    // After the scroll area has handled the new size itself.
    QMetaObject::invokeMethod(
        this, [this] { _thumb_on_config(); }, Qt::QueuedConnection);
  }
  return QObject::eventFilter(watched, event);
}

void ThumbnailList::_thumb_on_config() {
  thumb_frame_->resize(thumb_canvas_->viewport()->width(), thumb_frame_->height());
  thumb_canvas_->horizontalScrollBar()->setValue(0);
}

void ThumbnailList::scroll_thumbs(int delta) {
  int step = scroll_pixels(delta, thumb_canvas_->viewport()->height());
  if (step != 0) thumb_scroll_->setValue(thumb_scroll_->value() + step);
}

bool ThumbnailList::scroll_by_wheel(const QWheelEvent* event) {
  if (const int pixels = event->pixelDelta().y(); pixels != 0) {
    const int before = thumb_scroll_->value();
    thumb_scroll_->setValue(before - pixels);
    return thumb_scroll_->value() != before;
  }
  const int notches = wheel_steps_.add(event->angleDelta().y());
  int delta = wheel_scroll_delta(notches * QWheelEvent::DefaultDeltasPerStep);
  if (delta == 0) return false;
  scroll_thumbs(delta);
  return true;
}

bool ThumbnailList::contains(const QObject* o) const {
  if (!o || !o->isWidgetType()) return false;
  auto* w = static_cast<const QWidget*>(o);
  return w == thumb_canvas_ || thumb_canvas_->isAncestorOf(w);
}

void ThumbnailList::show_files(const std::vector<fs::path>& files, const std::vector<TileFacts>& facts, int width,
                               bool keep_scroll) {
  count_label_->setText(QString("%1 files").arg(files.size()));

  // The same files at the same times and width as the tiles shown: they stay
  // as they are, with their pictures and the thumbnails still on their way.
  bool unchanged = tiles_.size() == facts.size() && thumb_frame_->layout() != nullptr;
  for (size_t idx = 0; unchanged && idx < facts.size(); ++idx)
    unchanged = !facts[idx].key.isEmpty() && tiles_[idx].key == facts[idx].key;
  if (unchanged)
    retry_broken_tiles(files, width);
  else
    rebuild_tiles(files, facts, width);

  thumb_canvas_->horizontalScrollBar()->setValue(0);
  if (!keep_scroll) thumb_scroll_->setValue(0);
}

void ThumbnailList::request_thumbs_again(const std::vector<fs::path>& files, int width) {
  if (files.size() != tiles_.size()) return;  // a rebuild is on its way and asks for them anyway
  const int gen = thumb_gen_.current();
  for (int idx = 0; idx < static_cast<int>(files.size()); ++idx) {
    const ThumbTile& t = tiles_[static_cast<size_t>(idx)];
    loader_.request_thumb(files[static_cast<size_t>(idx)], SizePair{width, 160},
                          thumb_ready(gen, QPointer<QLabel>(t.picture)), idx,
                          thumb_failed(gen, QPointer<QFrame>(t.tile), width));
  }
}

void ThumbnailList::retry_broken_tiles(const std::vector<fs::path>& files, int width) {
  // What failed may have passed: a picture its instrument held open without
  // sharing, a cache folder that could not be written. One that still fails
  // for good is answered from the loader's memory, without decoding it.
  const int gen = thumb_gen_.current();
  for (size_t idx = 0; idx < tiles_.size(); ++idx) {
    const ThumbTile& t = tiles_[idx];
    if (tile_broken_reason(t.tile).isEmpty()) continue;
    loader_.request_thumb(files[idx], SizePair{width, 160}, thumb_ready(gen, QPointer<QLabel>(t.picture)),
                          static_cast<int>(idx), thumb_failed(gen, QPointer<QFrame>(t.tile), width));
  }
}

void ThumbnailList::rebuild_tiles(const std::vector<fs::path>& files, const std::vector<TileFacts>& facts, int width) {
  // The pictures the old tiles show, by file, time and width: a tile of the
  // new list whose picture is unchanged starts with it, so a refresh over
  // unchanged folders never shows an empty tile.
  QHash<QString, QPixmap> shown;
  // The new tiles go into a new frame, hidden until they are all built, and
  // take the old frame's place at once: laid out once, not once for every
  // tile added, so a long list costs its length and not its square.
  QWidget* old_frame = thumb_frame_;
  old_frame->hide();
  for (const ThumbTile& tile : tiles_) {
    if (!tile.key.isEmpty()) {
      QPixmap pm = tile.picture->pixmap();
      if (!pm.isNull()) shown.insert(tile.key, pm);
    }
    // Hidden and out of the list at once, deleted (with their frame) once
    // back in the event loop: a tile's own handler (an error box of a file
    // action, a context menu) may be running a nested loop in which this
    // refresh came.
    tile.tile->hide();
  }
  tiles_.clear();
  QWidget* holder = thumb_canvas_->widget();
  holder->layout()->removeWidget(old_frame);
  old_frame->setObjectName("replaced_frame");
  old_frame->deleteLater();
  auto* frame = new QFrame(holder);
  frame->setObjectName("thumb_frame");
  frame->setFrameShape(QFrame::NoFrame);
  thumb_frame_ = frame;

  const int gen = thumb_gen_.raise();

  auto* grid = new QGridLayout(thumb_frame_);
  grid->setContentsMargins(4, 4, 4, 4);
  grid->setHorizontalSpacing(0);
  grid->setVerticalSpacing(8);  // 4 pixels below one tile and 4 above the next
  grid->setAlignment(Qt::AlignTop | Qt::AlignLeft);
  const QFont time_font("Segoe UI", 8);
  tiles_.reserve(files.size());
  loader_.keep_listed(files);
  for (int idx = 0; idx < static_cast<int>(files.size()); ++idx) {
    const fs::path& src = files[idx];
    ThumbTile t = build_thumb_tile(thumb_frame_, facts[idx], time_font, shown.value(facts[idx].key));
    grid->addWidget(t.tile, idx, 0, Qt::AlignLeft | Qt::AlignTop);
    auto select = [this, idx] { hooks_.select(idx); };
    t.picture->on_left_press = select;
    t.time->on_left_press = select;
    hooks_.attach_actions(t, src);
    t.tile->setToolTip(shown_path(src));  // as the status line's picture
    loader_.request_thumb(src, SizePair{width, 160}, thumb_ready(gen, QPointer<QLabel>(t.picture)), idx,
                          thumb_failed(gen, QPointer<QFrame>(t.tile), width));
    t.tile->show();
    tiles_.push_back(std::move(t));
  }
  holder->layout()->addWidget(thumb_frame_);
  thumb_frame_->show();
  // Lay the new tiles out now, before anything is painted.
  grid->activate();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

CompletionCallback ThumbnailList::thumb_ready(int gen, QPointer<QLabel> label) {
  const WorkerBoundary boundary(*inbox_, thumb_gen_, gen, "thumb tk error: ");
  return [boundary, label](const fs::path& src, const std::string& cached_path) {
    boundary.cross([&]() -> std::optional<std::function<void()>> {
      Result<QImage> loaded = load_rendition(cached_path);
      if (loaded.failed()) {
        log("thumb tk error: " + loaded.error());
        return std::nullopt;
      }
      auto image = std::make_shared<QImage>(std::move(loaded).value());
      // The label is tested here alone, on the UI thread: its tile may have
      // gone since the request.
      return [label, image, src] {
        if (label.isNull()) return;
        QPixmap picture = QPixmap::fromImage(*image);
        if (picture.isNull()) throw std::runtime_error("cannot make a picture of the thumbnail");
        label->setPixmap(picture);
        // Asked for again after a failure that has passed.
        auto* tile = qobject_cast<QFrame*>(label->parentWidget());
        if (tile && !tile_broken_reason(tile).isEmpty()) mend_tile(tile, src);
      };
    });
  };
}

FailureCallback ThumbnailList::thumb_failed(int gen, QPointer<QFrame> tile, int width) {
  const WorkerBoundary boundary(*inbox_, thumb_gen_, gen, "thumb tk error: ");
  return [boundary, tile, width](const fs::path& src, const std::string& reason) {
    boundary.cross([&]() -> std::optional<std::function<void()>> {
      return [tile, src, reason, width] {
        if (tile) mark_tile_broken(tile, src, reason, width);
      };
    });
  };
}

const ThumbTile* ThumbnailList::tile_at(std::optional<int> idx) const {
  if (!idx || *idx < 0 || *idx >= static_cast<int>(tiles_.size())) return nullptr;
  return &tiles_[*idx];
}

void ThumbnailList::mark_selected(std::optional<int> idx) {
  for (size_t i = 0; i < tiles_.size(); ++i) set_tile_selected(tiles_[i], idx && static_cast<int>(i) == *idx);
}

void ThumbnailList::show_tile(std::optional<int> idx) {
  const ThumbTile* tile = tile_at(idx);
  if (!tile) return;
  // Up or down only; the 4 pixels around a tile come along, so its ring
  // shows whole.
  const QRect r(tile->tile->mapTo(thumb_canvas_->widget(), QPoint(0, 0)), tile->tile->size());
  const int view = thumb_canvas_->viewport()->height();
  const int top = r.top() - 4;
  const int bottom = r.bottom() + 4;
  if (top < thumb_scroll_->value())
    thumb_scroll_->setValue(top);
  else if (bottom > thumb_scroll_->value() + view - 1)
    thumb_scroll_->setValue(bottom - view + 1);
}

QPixmap ThumbnailList::tile_thumbnail(int idx, const fs::path& src) const {
  const ThumbTile* tile = tile_at(idx);
  if (!tile) return {};
  // The key starts with the source path: a tile of another picture (the
  // list changed under this position) never stands in for this one.
  if (tile->key.section(QChar('\n'), 0, 0) != QString::fromStdString(utf8_path(src))) return {};
  return tile->picture->pixmap();
}

}  // namespace orvante
