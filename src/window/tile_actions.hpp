#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

class QLabel;
class QMenu;
class QWidget;

namespace orvante {

// One line of a tile's context menu.
struct MenuEntry {
  enum class Action { open_default, separator, sendto_desktop, sendto_documents, open_in_explorer, sendto_dynamic };
  Action action;
  std::string label;                    // UTF-8, as shown; empty for a separator
  std::filesystem::path shortcut_path;  // the SendTo entry, for sendto_dynamic only
};

// The context menu's lines, top to bottom, for the given SendTo entries
// (title, path): the fixed commands, then a separator and one line per entry
// when there are any.
std::vector<MenuEntry> context_menu_entries(const std::vector<std::pair<std::string, std::filesystem::path>>& items);

// A tile's context menu for the picture at src, owned by the tile; the SendTo
// folder is listed once for it. Its actions show their boxes over `window`,
// which outlives the tile: a box must not go with a tile that the next
// refresh replaces.
QMenu* build_context_menu(QWidget& window, QWidget* tile, const std::filesystem::path& src);

// Attaches a picture's hand-off actions to a freshly built tile: a left
// double-click on either label opens the picture in its default program and,
// on Windows, a right-click on either label pops up the tile's own context
// menu (owned by the tile, so it goes with it at the next rebuild). Single
// clicks are left to the list's own handling. The actions' boxes show over
// `window`, as for build_context_menu.
void attach_file_actions(QWidget& window, QWidget* tile, QLabel* picture_label, QLabel* time_label,
                         const std::filesystem::path& src);

}  // namespace orvante
