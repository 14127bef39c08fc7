#include "window/app.hpp"

#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <atomic>
#include <cmath>
#include <mutex>

#include "base/io_pool.hpp"
#include "dialogs/settings_dialog.hpp"
#include "pipeline/rendition.hpp"
#include "scan/picture_format.hpp"
#include "settings/app_constants.hpp"
#include "settings/app_paths.hpp"
#include "settings/config_store.hpp"
#include "settings/keys.hpp"
#include "settings/record_values.hpp"
#include "window/close_request.hpp"
#include "window/full_screen.hpp"
#include "window/list_geometry.hpp"
#include "window/preview_canvas.hpp"
#include "window/status_line.hpp"
#include "window/tile_actions.hpp"
#include "window/window_style.hpp"

namespace orvante {

App::App(ScanSeams scan_seams) {
  setWindowTitle(QString("%1 v%2").arg(APP_NAME, APP_VERSION));
  set_icon();
  // The window manager's close request reaches on_close through closeEvent,
  // and through this route while the settings dialog blocks the window; the
  // dialog then goes as if cancelled.
  close_route_ = std::make_unique<CloseRequestRoute>(this, [this] {
    if (settings_dialog_) settings_dialog_->cancel();
    on_close();
  });
  controller_ = std::make_unique<ViewerController>(load_config(), std::move(scan_seams));
  const Record& c = controller_->settings().get();
  // Before the first scan; read at start only.
  take_extra_suffixes(extra_extensions(c));
  ensure_dirs();
  loader_ = std::make_unique<ImageLoader>(controller_->settings());
  connect(controller_.get(), &ViewerController::list_changed, this, &App::show_list);
  connect(controller_.get(), &ViewerController::current_changed, this, &App::show_current);
  connect(controller_.get(), &ViewerController::status_changed, this, &App::refresh_status);
  connect(controller_.get(), &ViewerController::settings_applied, this,
          [this] { preview_->set_saturation_level(saturation_level(controller_->settings().get())); });
  build_ui();
  // Within the screen's available area: a hand-edited size beyond it would
  // cost its pixels in every preview. The record keeps what the user wrote.
  QSize wanted(window_dimension(c, keys::WINDOW_WIDTH), window_dimension(c, keys::WINDOW_HEIGHT));
  if (QScreen* s = screen()) wanted = wanted.boundedTo(s->availableGeometry().size());
  resize(wanted);
  QTimer::singleShot(100, controller_.get(), [this] { controller_->refresh_list_initial(); });
}

App::~App() {
  // The preview's view back into this window, whose pane refers to it.
  if (preview_full_screen()) full_screen_->leave();
  // Normally on_close did this; an App destroyed without it (tests) must still
  // let no scan's result reach a window that is going away.
  controller_->close();
  if (loader_) {
    loader_->stop();
    // A callback still running would find this window gone.
    loader_->wait_callbacks();
    release_loader();
  }
}

void App::release_loader() {
  // A worker may be caught in a share that does not answer, and cannot be
  // interrupted: the loader is joined and freed on the input pool, which the
  // process does not wait for either.
  refresh_batch_.reset();
  release_work_.tell_handed();
  io_pool::run([doomed = std::shared_ptr<ImageLoader>(std::move(loader_)), work = release_work_]() mutable {
    doomed.reset();
    work.tell_ended();
  });
}

void App::set_icon() {
  if (!IS_WINDOWS) return;
  for (const fs::path& candidate : {paths().WORKDIR / "eye.ico", paths().HERE / "eye.ico"}) {
    std::error_code ec;
    if (!fs::exists(candidate, ec)) continue;
    QIcon icon(QString::fromStdWString(candidate.wstring()));
    if (icon.isNull()) continue;
    setWindowIcon(icon);
    return;
  }
}

void App::build_ui() {
  const Record& c = controller_->settings().get();
  const QString bg = QString::fromStdString(theme_color(c, keys::THEME_BG));
  const QString fg = QString::fromStdString(theme_color(c, keys::THEME_FG));
  const QString panel = QString::fromStdString(theme_color(c, keys::THEME_PANEL));
  const QString border = QString::fromStdString(theme_color(c, keys::THEME_BORDER));

  auto* root = new QWidget(this);
  root->setObjectName("root");
  root->setStyleSheet(style_rule("root", bg));
  setCentralWidget(root);
  auto* column = new QVBoxLayout(root);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto* header = new QFrame(root);
  header->setObjectName("header");
  header->setStyleSheet(framed_rule("header", panel, border));
  auto* header_layout = new QVBoxLayout(header);
  // The style sheet's ring already insets the contents: only the space itself.
  header_layout->setContentsMargins(0, 6, 0, 6);
  auto* title = new QLabel(APP_NAME, header);
  title->setObjectName("title");
  QFont title_font("Segoe UI", 12);
  title_font.setBold(true);
  title->setFont(title_font);
  title->setAlignment(Qt::AlignCenter);
  title->setStyleSheet(label_rule("title", fg, panel));
  header_layout->addWidget(title);
  column->addWidget(header);

  auto* body = new QFrame(root);
  body->setObjectName("body");
  body->setStyleSheet(style_rule("body", bg));
  auto* body_layout = new QVBoxLayout(body);
  body_layout->setContentsMargins(0, 0, 0, 0);
  column->addWidget(body, 1);

  parts_.paned = new QSplitter(Qt::Horizontal, body);
  parts_.paned->setObjectName("paned");
  parts_.paned->setHandleWidth(6);
  parts_.paned->setChildrenCollapsible(false);
  parts_.paned->setStyleSheet(QString("QSplitter#paned { background: %1; border: none; }"
                                      "QSplitter#paned::handle { background: %1; }")
                                  .arg(bg));
  body_layout->addWidget(parts_.paned);

  parts_.left_frame = new QFrame(parts_.paned);
  parts_.left_frame->setObjectName("left_frame");
  parts_.left_frame->setStyleSheet(framed_rule("left_frame", panel, border));
  parts_.left_frame->setMinimumWidth(150);
  parts_.right_frame = new QFrame(parts_.paned);
  parts_.right_frame->setObjectName("right_frame");
  parts_.right_frame->setStyleSheet(framed_rule("right_frame", panel, border));
  parts_.paned->addWidget(parts_.left_frame);
  parts_.paned->addWidget(parts_.right_frame);
  // A change of the window's width goes to the right pane.
  parts_.paned->setStretchFactor(0, 0);
  parts_.paned->setStretchFactor(1, 1);

  QTimer::singleShot(150, this, [this] { place_sash_later(); });

  ThumbnailList::Hooks list_hooks;
  list_hooks.today_toggled = [this](bool on) { controller_->set_only_today(on); };
  list_hooks.select = [this](int idx) {
    controller_->select_index(idx);
    controller_->hold_following();
  };
  list_hooks.attach_actions = [this](const ThumbTile& t, const fs::path& src) {
    attach_file_actions(*this, t.tile, t.picture, t.time, src);
  };
  thumbs_ = new ThumbnailList(parts_.left_frame, c, controller_->only_today(), *loader_, std::move(list_hooks));
  preview_ = new PreviewPane(parts_.right_frame, QColor(bg), QColor(fg), *loader_, [this] { render_preview(); });
  connect(preview_, &PreviewPane::view_moved, this, [this] { controller_->hold_following(); });
  preview_->set_saturation_level(saturation_level(c));
  // A wheel turn anywhere in the application, dialogs included.
  qApp->installEventFilter(this);

  auto* footer = new QFrame(root);
  footer->setObjectName("footer");
  footer->setStyleSheet(framed_rule("footer", panel, border));
  auto* footer_layout = new QHBoxLayout(footer);
  // 8 pixels around each button (the ring insets the contents by itself), 16
  // between two.
  footer_layout->setContentsMargins(8, 8, 8, 8);
  footer_layout->setSpacing(16);
  auto add_button = [&](const char* label, auto action) {
    auto* b = new QPushButton(label, footer);
    footer_layout->addWidget(b);
    connect(b, &QPushButton::clicked, this, action);
    return b;
  };
  parts_.btn_start = add_button("START", [this] { controller_->on_start(); });
  parts_.btn_stop = add_button("STOP", [this] { controller_->on_stop(); });
  parts_.btn_settings = add_button("Settings", [this] { open_settings(); });
  parts_.btn_open_latest = add_button("Open latest", [this] { controller_->open_latest(); });
  parts_.btn_quit = add_button("Quit", [this] { on_close(); });
  // The status line fills the rest of the footer, its text at the right.
  build_status_line(footer_layout);
  column->addWidget(footer);

  // Keys act wherever the focus is inside the main window; shortcuts come
  // before a focused button's own use of Space or a scroll area's of the arrows.
  for (int key : std::initializer_list<int>{Qt::Key_Up, Qt::Key_Down, Qt::Key_Home, Qt::Key_End, Qt::Key_PageUp,
                                            Qt::Key_PageDown, Qt::Key_Space, Qt::Key_L, Qt::Key_A, kShiftA, Qt::Key_H,
                                            Qt::Key_C, Qt::Key_BracketLeft, Qt::Key_BracketRight, Qt::Key_F11}) {
    auto* s = new QShortcut(QKeySequence(key), this);
    s->setContext(Qt::WindowShortcut);
    s->setAutoRepeat(true);
    connect(s, &QShortcut::activated, this, [this, key] { on_key(key); });
  }
}

bool App::on_key(int key) {
  ViewerController& ctl = *controller_;
  // Moving the selection with the keys brings its tile into view.
  switch (key) {
    case Qt::Key_Up:
      ctl.select_rel(1);
      thumbs_->show_tile(ctl.selected_index());
      ctl.hold_following();
      return true;
    case Qt::Key_Down:
      ctl.select_rel(-1);
      thumbs_->show_tile(ctl.selected_index());
      ctl.hold_following();
      return true;
    case Qt::Key_Home:
      ctl.select_index(static_cast<int>(ctl.files().size()) - 1);
      thumbs_->show_tile(ctl.selected_index());
      ctl.hold_following();
      return true;
    case Qt::Key_End:
      ctl.end_hold();
      ctl.select_index(0);
      thumbs_->show_tile(ctl.selected_index());
      return true;
    case Qt::Key_PageUp:
      thumbs_->scroll_thumbs(-300);
      return true;
    case Qt::Key_PageDown:
      thumbs_->scroll_thumbs(300);
      return true;
    case Qt::Key_Space:
      ctl.toggle_auto();
      return true;
    case Qt::Key_L:
      ctl.toggle_keep_view();
      return true;
    case Qt::Key_A:
      range_auto();
      return true;
    case kShiftA:
      lock_range();
      return true;
    case Qt::Key_H:
      preview_->set_histogram(!preview_->histogram_shown());
      return true;
    case Qt::Key_C:
      preview_->set_clipping(!preview_->clipping());
      return true;
    case Qt::Key_BracketLeft:
    case Qt::Key_BracketRight:
      step_page(key == Qt::Key_BracketRight ? 1 : -1);
      return true;
    case Qt::Key_F11:
      toggle_full_screen();
      return true;
    case Qt::Key_Escape:
      // Only the full-screen preview's way back: elsewhere Esc is left to
      // whatever else takes it.
      if (!preview_full_screen()) return false;
      toggle_full_screen();
      return true;
    default:
      return false;
  }
}

void App::keyPressEvent(QKeyEvent* event) {
  // The window's shortcuts normally take these keys wherever the focus is;
  // this catches the ones that reach the window while it is not active.
  const int shift = event->modifiers() & Qt::ShiftModifier ? static_cast<int>(Qt::ShiftModifier) : 0;
  if (!on_key(event->key() == Qt::Key_A ? event->key() | shift : event->key())) {
    QMainWindow::keyPressEvent(event);
    return;
  }
  event->accept();
}

bool App::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Wheel) {
    auto* wheel = static_cast<QWheelEvent*>(event);
    if (wheel_dedupe_.first_delivery(watched, wheel)) {
      on_mousewheel(wheel);
      preview_->on_wheel(watched, wheel);
    }
    // The list moves by the units above only; the scroll area's own wheel
    // scrolling would add a second, different step.
    if (thumbs_->contains(watched)) return true;
  }
  return QMainWindow::eventFilter(watched, event);
}

bool App::preview_full_screen() const { return full_screen_ && full_screen_->showing(); }

void App::toggle_full_screen() {
  if (preview_full_screen()) {
    full_screen_->leave();
    activateWindow();
    return;
  }
  QScreen* target = screen();
  if (std::optional<int> number = preview_screen(controller_->settings().get())) {
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (*number >= 1 && *number <= screens.size()) {
      target = screens[*number - 1];
    } else if (!screen_fallback_logged_) {
      screen_fallback_logged_ = true;
      log("PREVIEW_SCREEN " + std::to_string(*number) + ": no such screen (" + std::to_string(screens.size()) +
          " found), the window's screen shows the preview");
    }
  }
  if (!full_screen_) {
    full_screen_ = new FullScreenPreview([this](int key) { return on_key(key); });
    // A top-level window of its own that goes with this one.
    full_screen_->setParent(this, Qt::Window);
    full_screen_->setWindowTitle(windowTitle());
    connect(full_screen_, &FullScreenPreview::leave_wanted, this, [this] {
      if (preview_full_screen()) toggle_full_screen();
    });
  }
  full_screen_->enter(preview_->canvas(), target);
}

void App::place_sash_later() {
  sash_placed_ = true;
  std::optional<int> width = stored_left_width(controller_->settings().get());
  if (!width) return;  // not a whole number: the sash stays where the toolkit put it
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  QList<int> sizes = parts_.paned->sizes();
  if (sizes.size() != 2) return;
  int total = sizes[0] + sizes[1];
  int left = std::max(*width, parts_.left_frame->minimumWidth());
  parts_.paned->setSizes({left, std::max(0, total - left)});
}

void App::closeEvent(QCloseEvent* event) {
  event->ignore();
  on_close();
}

void App::on_close() {
  if (closing_) return;
  closing_ = true;
  // The preview goes back into this window, which owns it.
  if (preview_full_screen()) full_screen_->leave();
  controller_->close();
  // The stop first: no worker is waited for (one may be caught in a share
  // that does not answer), and none waits for this thread. A rendition being
  // written ends before the cache goes, or sees the flag and writes nothing.
  if (loader_) loader_->stop();
  try {
    controller_->settings().set(keys::LEFT_WIDTH, parts_.left_frame->width());
    {
      std::lock_guard<std::mutex> writing(cache_write_lock());
      cleanup_cache();
    }
    save_config(controller_->settings().get());
  } catch (...) {
    // The close goes on whatever failed here; the steps log their own failures.
  }
  hide();
  deleteLater();
}

void App::open_settings() {
  if (settings_dialog_) {
    settings_dialog_->raise();
    settings_dialog_->activateWindow();
    return;
  }
  settings_dialog_ = new Settings(controller_->settings().get(), this);
  connect(settings_dialog_, &Settings::saved, this, &App::apply_settings);
}

void App::apply_settings(const Record& new_cfg) {
  Record changes = new_cfg;
  if (parts_.left_frame) {
    changes[keys::WINDOW] = Record::object({{keys::WINDOW_WIDTH, width()}, {keys::WINDOW_HEIGHT, height()}});
    changes[keys::LEFT_WIDTH] = parts_.left_frame->width();
  }
  controller_->apply_settings(changes);
}

void App::build_status_line(QBoxLayout* footer_layout) {
  const Record& c = controller_->settings().get();
  parts_.status_line = new StatusLine(
      QString::fromStdString(theme_color(c, keys::THEME_FG)), QString::fromStdString(theme_color(c, keys::THEME_PANEL)),
      [this] {
        StatusInputs in = controller_->status_inputs();
        if (in.selected) in.selected_failure = preview_->shown_failure(*in.selected);
        in.range = range_status();
        in.page = preview_->page();
        return in;
      },
      footer_layout->parentWidget());
  footer_layout->addWidget(parts_.status_line, 1);
  connect(preview_, &PreviewPane::failure_shown, this, [this] { refresh_status(); });
  connect(preview_, &PreviewPane::drawing_shown, this, [this] { refresh_status(); });
  connect(preview_, &PreviewPane::readout_changed, parts_.status_line,
          [this] { parts_.status_line->set_readout(preview_->readout()); });
  // Checked: the one of the two in force.
  for (QPushButton* b : {parts_.btn_start, parts_.btn_stop})
    if (b) b->setCheckable(true);
  refresh_status();
}

void App::refresh_status() {
  if (!parts_.status_line) return;
  parts_.status_line->refresh();
  const bool following = controller_->auto_refresh();
  if (parts_.btn_start) parts_.btn_start->setChecked(following);
  if (parts_.btn_stop) parts_.btn_stop->setChecked(!following);
  preview_->set_hint(watch_folders(controller_->settings().get()).empty() ? first_start_hint() : QString());
}

}  // namespace orvante
