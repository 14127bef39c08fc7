#include "window/tile_actions.hpp"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QUrl>
#include <optional>

#include "settings/app_constants.hpp"
#include "window/file_actions.hpp"

#ifndef _WIN32
#include "window/desktop_verbs_linux.hpp"
#endif

namespace orvante {

namespace {

constexpr const char* ARROW = "\xE2\x86\x92";  // U+2192, one blank on each side in the labels

std::string send_to(const std::string& what) { return std::string("Send to ") + ARROW + " " + what; }

// Watches both labels of one tile. It lives as the tile's child, so it goes
// with the tile; it lets every event through except the context-menu request
// and the drag that it answers.
class TileActionFilter : public QObject {
 public:
  TileActionFilter(QWidget& window, std::filesystem::path src, QMenu* menu, QObject* parent)
      : QObject(parent), window_(&window), src_(std::move(src)), menu_(menu) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonDblClick && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
      open_default(window_, src_);
      return false;
    }
    if (event->type() == QEvent::MouseButtonPress) {
      auto* press = static_cast<QMouseEvent*>(event);
      if (press->button() == Qt::LeftButton) press_at_ = press->position().toPoint();
      return false;  // the press still selects
    }
    if (event->type() == QEvent::MouseMove && press_at_) {
      auto* move = static_cast<QMouseEvent*>(event);
      if (!(move->buttons() & Qt::LeftButton)) {
        press_at_.reset();
      } else if ((move->position().toPoint() - *press_at_).manhattanLength() >= QApplication::startDragDistance()) {
        press_at_.reset();
        drag_out(static_cast<QWidget*>(watched));
        return true;
      }
    }
    if (event->type() == QEvent::MouseButtonRelease) press_at_.reset();
    if (event->type() == QEvent::ContextMenu && menu_) {
      // Only the pop-up: the selection stays as it is.
      menu_->popup(static_cast<QContextMenuEvent*>(event)->globalPos());
      return true;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  void drag_out(QWidget* from) {
    // Owned by the window: a refresh during the drag may take the tile, and
    // this filter with it, away.
    QPointer<QDrag> drag = new QDrag(window_);
    drag->setMimeData(tile_drag_data(src_));
    if (auto* label = qobject_cast<QLabel*>(from); label && !label->pixmap().isNull())
      drag->setPixmap(label->pixmap().scaled(96, 96, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    drag->exec(Qt::CopyAction);
    if (drag) drag->deleteLater();
  }

  QWidget* window_;
  std::filesystem::path src_;
  QPointer<QMenu> menu_;
  std::optional<QPoint> press_at_;  // a left press that may start a drag
};

// The action of a fixed command, which needs the picture alone; nothing for
// the lines that are not one.
using PictureAction = void (*)(QWidget* parent, const std::filesystem::path& path);
PictureAction picture_action(MenuEntry::Action action) {
  switch (action) {
    case MenuEntry::Action::open_default:
      return &open_default;
    case MenuEntry::Action::sendto_desktop:
      return &sendto_desktop;
    case MenuEntry::Action::sendto_documents:
      return &sendto_documents;
    case MenuEntry::Action::open_in_explorer:
      return &open_in_explorer;
#ifndef _WIN32
    case MenuEntry::Action::show_in_folder:
      return &show_in_folder;
    case MenuEntry::Action::copy_path:
      return [](QWidget*, const std::filesystem::path& path) { orvante::copy_path(path); };
#else
    case MenuEntry::Action::show_in_folder:
    case MenuEntry::Action::copy_path:
#endif
    case MenuEntry::Action::separator:
    case MenuEntry::Action::sendto_dynamic:
      break;
  }
  return nullptr;
}

// QAction reads "&" as a mnemonic marker; a SendTo title keeps its own.
QString menu_text(const std::string& label) { return QString::fromStdString(label).replace('&', "&&"); }

}  // namespace

std::vector<MenuEntry> context_menu_entries(const std::vector<std::pair<std::string, std::filesystem::path>>& items) {
  using A = MenuEntry::Action;
  std::vector<MenuEntry> entries = {
      {A::open_default, "Open in default app", {}},  {A::separator, "", {}},
      {A::sendto_desktop, send_to("Desktop"), {}},   {A::sendto_documents, send_to("Documents"), {}},
      {A::open_in_explorer, "Open in Explorer", {}},
  };
  if (!items.empty()) entries.push_back({A::separator, "", {}});
  for (const auto& [title, path] : items) entries.push_back({A::sendto_dynamic, send_to(title), path});
  return entries;
}

std::vector<MenuEntry> linux_menu_entries() {
  using A = MenuEntry::Action;
  return {
      {A::open_default, "Open", {}},
      {A::show_in_folder, "Show in folder", {}},
      {A::separator, "", {}},
      {A::sendto_desktop, "Copy to Desktop", {}},
      {A::sendto_documents, "Copy to Documents", {}},
      {A::separator, "", {}},
      {A::copy_path, "Copy path", {}},
  };
}

QMimeData* tile_drag_data(const std::filesystem::path& src) {
  auto* data = new QMimeData;
#ifdef _WIN32
  const QString local = QString::fromStdWString(src.native());  // UTF-16 there
#else
  const QString local = QFile::decodeName(src.native().c_str());
#endif
  data->setUrls({QUrl::fromLocalFile(local)});
  data->setText(local);
  return data;
}

QMenu* build_context_menu(QWidget& window, QWidget* tile, const std::filesystem::path& src, MenuKind kind) {
  auto* menu = new QMenu(tile);
  menu->setTearOffEnabled(false);
  QWidget* target = &window;  // the window outlives its tiles and so their menus
  for (const MenuEntry& entry :
       kind == MenuKind::windows ? context_menu_entries(get_sendto_items()) : linux_menu_entries()) {
    if (entry.action == MenuEntry::Action::separator) {
      menu->addSeparator();
      continue;
    }
    QAction* action = menu->addAction(menu_text(entry.label));
    if (entry.action == MenuEntry::Action::sendto_dynamic) {
      QObject::connect(action, &QAction::triggered, menu,
                       [target, src, shortcut = entry.shortcut_path] { sendto_dynamic(target, src, shortcut); });
    } else {
      QObject::connect(action, &QAction::triggered, menu,
                       [target, src, run = picture_action(entry.action)] { run(target, src); });
    }
  }
  return menu;
}

void attach_file_actions(QWidget& window, QWidget* tile, QLabel* picture_label, QLabel* time_label,
                         const std::filesystem::path& src) {
  QMenu* menu = build_context_menu(window, tile, src);
  auto* filter = new TileActionFilter(window, src, menu, tile);
  picture_label->installEventFilter(filter);
  time_label->installEventFilter(filter);
}

}  // namespace orvante
