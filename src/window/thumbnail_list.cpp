// The left pane: the tile list of the newest pictures, its refresh and the
// auto-refresh timer, and the list's scrolling by keys and wheel.
#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <exception>
#include <memory>
#include <stdexcept>

#include "pipeline/rendition_image.hpp"
#include "settings/log.hpp"
#include "settings/record_values.hpp"
#include "window/app.hpp"
#include "window/list_geometry.hpp"
#include "window/preview_canvas.hpp"
#include "window/status_line.hpp"
#include "window/thumb_tile.hpp"
#include "window/tile_actions.hpp"
#include "window/window_style.hpp"

namespace orvante {

namespace {

bool inside(const QWidget* outer, const QObject* o) {
  if (!outer || !o || !o->isWidgetType()) return false;
  auto* w = static_cast<const QWidget*>(o);
  return w == outer || outer->isAncestorOf(w);
}

}  // namespace

void App::build_left_pane() {
  const Record& c = cfg.get();
  const QString fg = QString::fromStdString(theme_color(c, "fg"));
  const QString panel = QString::fromStdString(theme_color(c, "panel"));
  const QString border = QString::fromStdString(theme_color(c, "border"));

  auto* column = new QVBoxLayout(left_frame);
  column->setContentsMargins(0, 0, 0, 0);  // the pane's ring insets the contents by itself
  column->setSpacing(0);

  auto* top_bar = new QFrame(left_frame);
  top_bar->setObjectName("top_bar");
  top_bar->setStyleSheet(style_rule("top_bar", panel));
  auto* bar = new QHBoxLayout(top_bar);
  bar->setContentsMargins(8, 6, 8, 6);
  // The stretch between the two is their gap: a fixed one would squeeze the
  // check box's text at the pane's minimum width.
  bar->setSpacing(0);
  count_label = new QLabel("0 files", top_bar);
  count_label->setObjectName("count_label");
  count_label->setStyleSheet(label_rule("count_label", fg, panel));
  // Where both cannot show whole, the count gives way, not the check box.
  count_label->setMinimumWidth(1);
  bar->addWidget(count_label);
  bar->addStretch(1);
  today_chk = new QCheckBox("Today only", top_bar);
  today_chk->setObjectName("today_chk");
  // The text in `fg` through the palette alone: a style sheet colour would
  // also become the colour of the platform's tick, pale on its white box.
  QPalette chk_palette = today_chk->palette();
  chk_palette.setColor(QPalette::WindowText, QColor(fg));
  today_chk->setPalette(chk_palette);
  today_chk->setChecked(only_today);
  connect(today_chk, &QCheckBox::toggled, this, [this](bool on) {
    only_today = on;
    refresh_list(false);
  });
  bar->addWidget(today_chk);
  column->addWidget(top_bar);

  thumb_canvas = new QScrollArea(left_frame);
  thumb_canvas->setObjectName("thumb_canvas");
  thumb_canvas->setFrameShape(QFrame::NoFrame);
  thumb_canvas->setStyleSheet(style_rule("thumb_canvas", panel));
  thumb_canvas->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  thumb_canvas->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // The inner frame keeps the canvas's width and grows with its tiles, so the
  // scrolled range is always the tiles' bounding box.
  thumb_canvas->setWidgetResizable(true);
  // thumb_frame lives in a holder that the canvas scrolls: each refresh
  // builds a new thumb_frame beside the shown one (see refresh_list).
  auto* holder = new QWidget();
  holder->setObjectName("thumb_holder");
  holder->setStyleSheet(tile_style_sheet(panel, fg, border) +
                        selected_tile_style(QString::fromStdString(theme_color(c, "accent")), fg));
  auto* holder_layout = new QVBoxLayout(holder);
  holder_layout->setContentsMargins(0, 0, 0, 0);
  holder_layout->setSpacing(0);
  auto* frame = new QFrame(holder);
  frame->setObjectName("thumb_frame");
  frame->setFrameShape(QFrame::NoFrame);
  holder_layout->addWidget(frame);
  thumb_frame = frame;
  thumb_canvas->setWidget(holder);
  thumb_window = thumb_canvas->viewport();
  thumb_scroll = thumb_canvas->verticalScrollBar();
  column->addWidget(thumb_canvas, 1);

  QTimer::singleShot(200, this, [this] { _thumb_on_config(); });
  // A wheel turn anywhere in the application, dialogs included.
  qApp->installEventFilter(this);
}

int App::thumb_target_width() {
  if (!left_frame) return 200;
  // The first refresh comes before the sash is placed: ask for the width
  // the pane is about to get, so that the first list is not made twice.
  if (!sash_placed_) {
    if (std::optional<int> stored = stored_left_width(cfg.get())) return thumb_width_for_pane(*stored);
  }
  return thumb_width_for_pane(left_frame->width());
}

void App::_thumb_on_config() {
  if (!thumb_canvas || !thumb_frame) return;
  thumb_frame->resize(thumb_canvas->viewport()->width(), thumb_frame->height());
  thumb_canvas->horizontalScrollBar()->setValue(0);
}

void App::scroll_thumbs(int delta) {
  if (!thumb_scroll) return;
  int step = scroll_pixels(delta, thumb_canvas->viewport()->height());
  if (step != 0) thumb_scroll->setValue(thumb_scroll->value() + step);
}

bool App::_on_mousewheel_windows(QObject* watched, QWheelEvent* event) {
  (void)watched;
  // Turning the wheel while the preview holds the focus only zooms.
  if (inside(preview_canvas, QApplication::focusWidget())) return false;
  int delta = wheel_scroll_delta(event->angleDelta().y());
  if (delta == 0) return false;
  scroll_thumbs(delta);
  return true;
}

void App::_on_mousewheel_linux(int button) {
  int delta = button_scroll_delta(button);
  if (delta != 0) scroll_thumbs(delta);
}

bool App::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::Wheel: {
      auto* wheel = static_cast<QWheelEvent*>(event);
      if (wheel_dedupe_.first_delivery(watched, wheel)) {
        _on_mousewheel_windows(watched, wheel);
        // A turn without a vertical part (a tilt, a touchpad's phase event)
        // is no zoom step.
        int dy = wheel->angleDelta().y();
        if (inside(preview_canvas, watched) && dy != 0) on_zoom(dy > 0 ? 1 : -1);
      }
      // The list moves by the units above only; the scroll area's own wheel
      // scrolling would add a second, different step.
      if (inside(thumb_canvas, watched)) return true;
      break;
    }
    case QEvent::Resize:
      if (watched == thumb_canvas) {
        // After the scroll area has handled the new size itself.
        QMetaObject::invokeMethod(this, [this] { _thumb_on_config(); }, Qt::QueuedConnection);
      }
      break;
    default:
      break;
  }
  return QMainWindow::eventFilter(watched, event);
}

void App::keyPressEvent(QKeyEvent* event) {
  // The window's shortcuts normally take these keys wherever the focus is;
  // this catches the ones that reach the window while it is not active.
  switch (event->key()) {
    case Qt::Key_Up: select_rel(1); show_selected_tile(); break;
    case Qt::Key_Down: select_rel(-1); show_selected_tile(); break;
    case Qt::Key_Home: select_index(static_cast<int>(files.size()) - 1); show_selected_tile(); break;
    case Qt::Key_End: select_index(0); show_selected_tile(); break;
    case Qt::Key_PageUp: scroll_thumbs(-300); break;
    case Qt::Key_PageDown: scroll_thumbs(300); break;
    case Qt::Key_Space: toggle_auto(); break;
    default: QMainWindow::keyPressEvent(event); return;
  }
  event->accept();
}

void App::toggle_auto() {
  auto_refresh = !auto_refresh;
  refresh_status();
  if (auto_refresh) refresh_list(true);
}

void App::on_start() {
  auto_refresh = true;
  refresh_list(true);
  refresh_status();
}

void App::on_stop() {
  auto_refresh = false;
  refresh_status();
}

void App::refresh_list_initial() {
  refresh_list(true);
  schedule_refresh();
}

void App::schedule_refresh() {
  if (closing_) return;
  QTimer::singleShot(refresh_interval_ms(cfg.get()), this, [this] { on_timer(); });
}

void App::on_timer() {
  if (closing_) return;
  if (auto_refresh) request_refresh(true, true);
  schedule_refresh();
}

void App::apply_scan(const ScanResult& result, bool force_latest) {
  if (closing_) return;
  files.clear();
  files.reserve(result.size());
  for (const ScannedFile& f : result) files.push_back(f.path);
  newest_modified = result.empty() ? std::nullopt : result.front().modified;
  count_label->setText(QString("%1 files").arg(files.size()));

  const int width = thumb_target_width();
  std::vector<TileFacts> facts;
  facts.reserve(result.size());
  for (const ScannedFile& f : result) facts.push_back(tile_facts(f.path, f.modified, width));

  // The same files at the same times and width as the tiles shown: they stay
  // as they are, with their pictures and the thumbnails still on their way.
  auto* old_grid = qobject_cast<QGridLayout*>(thumb_frame->layout());
  bool unchanged = old_grid != nullptr;
  for (int idx = 0; unchanged && idx < static_cast<int>(facts.size()); ++idx) {
    QLayoutItem* item = old_grid->itemAtPosition(idx, 0);
    auto* tile = item ? qobject_cast<QFrame*>(item->widget()) : nullptr;
    unchanged = tile && !facts[idx].key.isEmpty() && tile_key(tile) == facts[idx].key;
  }
  if (unchanged && old_grid->count() != static_cast<int>(facts.size())) unchanged = false;
  if (!unchanged) rebuild_tiles(facts, width);

  thumb_canvas->horizontalScrollBar()->setValue(0);
  thumb_scroll->setValue(0);

  if (force_latest && auto_refresh && !files.empty()) {
    select_index(0);
  } else if (selected_index && *selected_index >= 0 && *selected_index < static_cast<int>(files.size())) {
    select_index(*selected_index, true);
  } else {
    render_preview();
  }
  refresh_status();
}

void App::rebuild_tiles(const std::vector<TileFacts>& facts, int width) {
  // The pictures the old tiles show, by file, time and width: a tile of the
  // new list whose picture is unchanged starts with it, so a refresh over
  // unchanged folders never shows an empty tile.
  QHash<QString, QPixmap> shown;
  // The new tiles go into a new frame, hidden until they are all built, and
  // take the old frame's place at once: laid out once, not once for every
  // tile added, so a long list costs its length and not its square.
  QWidget* old_frame = thumb_frame;
  old_frame->hide();
  const auto old_tiles = old_frame->findChildren<QFrame*>("tile", Qt::FindDirectChildrenOnly);
  for (QFrame* tile : old_tiles) {
    QString key = tile_key(tile);
    if (QLabel* picture = tile_picture(tile); picture && !key.isEmpty()) {
      QPixmap pm = picture->pixmap();
      if (!pm.isNull()) shown.insert(key, pm);
    }
    // Hidden and out of the list at once, deleted once back in the event
    // loop: a tile's own handler (an error box of a file action, a context
    // menu) may be running a nested loop in which this refresh came.
    tile->hide();
    tile->setObjectName("replaced_tile");
  }
  QWidget* holder = thumb_canvas->widget();
  holder->layout()->removeWidget(old_frame);
  old_frame->setObjectName("replaced_frame");
  old_frame->deleteLater();
  auto* frame = new QFrame(holder);
  frame->setObjectName("thumb_frame");
  frame->setFrameShape(QFrame::NoFrame);
  thumb_frame = frame;

  const int gen = thumb_gen.fetch_add(1) + 1;

  auto* grid = new QGridLayout(thumb_frame);
  grid->setContentsMargins(4, 4, 4, 4);
  grid->setHorizontalSpacing(0);
  grid->setVerticalSpacing(8);  // 4 pixels below one tile and 4 above the next
  grid->setAlignment(Qt::AlignTop | Qt::AlignLeft);
  const QFont time_font("Segoe UI", 8);
  for (int idx = 0; idx < static_cast<int>(files.size()); ++idx) {
    const fs::path& src = files[idx];
    ThumbTile t = build_thumb_tile(thumb_frame, facts[idx], time_font, shown.value(facts[idx].key));
    grid->addWidget(t.tile, idx, 0, Qt::AlignLeft | Qt::AlignTop);
    auto select = [this, idx] { select_index(idx); };
    t.picture->on_left_press = select;
    t.time->on_left_press = select;
    attach_file_actions(*this, t.tile, t.picture, t.time, src);
    t.tile->setToolTip(shown_path(src));  // as the status line's picture
    QPointer<QLabel> label(t.picture);
    loader->request_thumb(src, SizePair{width, 160},
                          [this, gen, label](const fs::path& s, const std::string& cached_path) {
                            thumb_ready(gen, label, s, cached_path);
                          },
                          idx);
    t.tile->show();
  }
  holder->layout()->addWidget(thumb_frame);
  thumb_frame->show();
  // Lay the new tiles out now, before anything is painted.
  grid->activate();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

void App::thumb_ready(int gen, QPointer<QLabel> label, const fs::path& src, const std::string& cached_path) {
  (void)src;
  if (gen != thumb_gen.load()) return;
  try {
    auto alive = std::make_shared<bool>(false);
    if (!handover.run([label, alive] { *alive = !label.isNull(); })) return;
    if (!*alive) return;

    std::string error;
    std::optional<QImage> loaded = load_rendition(cached_path, &error);
    if (!loaded) {
      log("thumb tk error: " + error);
      return;
    }
    auto image = std::make_shared<QImage>(std::move(*loaded));
    handover.run([this, gen, label, image] {
      // Tested again in the step that shows it: between the two steps the
      // UI thread may have run a refresh.
      if (label.isNull() || gen != thumb_gen.load()) return;
      QPixmap picture = QPixmap::fromImage(*image);
      if (picture.isNull()) throw std::runtime_error("cannot make a picture of the thumbnail");
      label->setPixmap(picture);
    });
  } catch (const std::exception& e) {
    log(std::string("thumb tk error: ") + e.what());
  }
}

}  // namespace orvante
