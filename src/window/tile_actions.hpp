#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "settings/app_constants.hpp"

class QLabel;
class QMenu;
class QMimeData;
class QWidget;

namespace orvante {

// One line of a tile's context menu.
struct MenuEntry {
  enum class Action {
    open_default,
    separator,
    sendto_desktop,
    sendto_documents,
    open_in_explorer,
    sendto_dynamic,
    show_in_folder,  // the rest: Linux only
    copy_path,
  };
  Action action;
  std::string label;                    // UTF-8, as shown; empty for a separator
  std::filesystem::path shortcut_path;  // the SendTo entry, for sendto_dynamic only
};

// The context menu's lines, top to bottom, for the given SendTo entries
// (title, path): the fixed commands, then a separator and one line per entry
// when there are any.
std::vector<MenuEntry> context_menu_entries(const std::vector<std::pair<std::string, std::filesystem::path>>& items);

// The Linux menu's lines: the desktop's own verbs, no SendTo folder.
std::vector<MenuEntry> linux_menu_entries();

// What a tile dragged out carries: the picture as a file (a URL list), and
// its path as text.
QMimeData* tile_drag_data(const std::filesystem::path& src);

// A tile's context menu for the picture at src, owned by the tile; on
// Windows the SendTo folder is listed once for it. Its actions show their boxes over `window`,
// which outlives the tile: a box must not go with a tile that the next
// refresh replaces.
enum class MenuKind { windows, linux_desktop };
QMenu* build_context_menu(QWidget& window, QWidget* tile, const std::filesystem::path& src,
                          MenuKind kind = IS_WINDOWS ? MenuKind::windows : MenuKind::linux_desktop);

// Attaches a picture's hand-off actions to a freshly built tile: a left
// double-click on either label opens the picture in its default program, a
// right-click on either label pops up the tile's own context menu (owned by
// the tile, so it goes with it at the next rebuild), and a left drag takes
// the picture out as a file. Single clicks are left to the list's own
// handling. The actions' boxes show over
// `window`, as for build_context_menu.
void attach_file_actions(QWidget& window, QWidget* tile, QLabel* picture_label, QLabel* time_label,
                         const std::filesystem::path& src);

}  // namespace orvante
