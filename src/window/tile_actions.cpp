#include "window/tile_actions.hpp"

#include <QContextMenuEvent>
#include <QEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>

#include "settings/app_constants.hpp"
#include "window/app.hpp"

namespace orvante {

namespace {

constexpr const char* ARROW = "\xE2\x86\x92";  // U+2192, one blank on each side in the labels

std::string send_to(const std::string& what) { return std::string("Send to ") + ARROW + " " + what; }

// Watches both labels of one tile. It lives as the tile's child, so it goes
// with the tile; it lets every event through except the context-menu request
// that it answers.
class TileActionFilter : public QObject {
 public:
  TileActionFilter(App& app, std::filesystem::path src, QMenu* menu, QObject* parent)
      : QObject(parent), app_(app), src_(std::move(src)), menu_(menu) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonDblClick && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
      app_.open_default(src_);
      return false;
    }
    if (event->type() == QEvent::ContextMenu && menu_) {
      // Only the pop-up: the selection stays as it is.
      menu_->popup(static_cast<QContextMenuEvent*>(event)->globalPos());
      return true;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  App& app_;
  std::filesystem::path src_;
  QPointer<QMenu> menu_;
};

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

QMenu* build_context_menu(App& app, QWidget* tile, const std::filesystem::path& src) {
  auto* menu = new QMenu(tile);
  menu->setTearOffEnabled(false);
  App* target = &app;  // the window outlives its tiles and so their menus
  for (const MenuEntry& entry : context_menu_entries(app.get_sendto_items())) {
    if (entry.action == MenuEntry::Action::separator) {
      menu->addSeparator();
      continue;
    }
    QAction* action = menu->addAction(menu_text(entry.label));
    switch (entry.action) {
      case MenuEntry::Action::open_default:
        QObject::connect(action, &QAction::triggered, menu, [target, src] { target->open_default(src); });
        break;
      case MenuEntry::Action::sendto_desktop:
        QObject::connect(action, &QAction::triggered, menu, [target, src] { target->sendto_desktop(src); });
        break;
      case MenuEntry::Action::sendto_documents:
        QObject::connect(action, &QAction::triggered, menu, [target, src] { target->sendto_documents(src); });
        break;
      case MenuEntry::Action::open_in_explorer:
        QObject::connect(action, &QAction::triggered, menu, [target, src] { target->open_in_explorer(src); });
        break;
      case MenuEntry::Action::sendto_dynamic:
        QObject::connect(action, &QAction::triggered, menu,
                         [target, src, shortcut = entry.shortcut_path] { target->sendto_dynamic(src, shortcut); });
        break;
      case MenuEntry::Action::separator:
        break;
    }
  }
  return menu;
}

void attach_file_actions(App& app, QWidget* tile, QLabel* picture_label, QLabel* time_label,
                         const std::filesystem::path& src) {
  QMenu* menu = IS_WINDOWS ? build_context_menu(app, tile, src) : nullptr;
  auto* filter = new TileActionFilter(app, src, menu, tile);
  picture_label->installEventFilter(filter);
  time_label->installEventFilter(filter);
}

}  // namespace orvante
