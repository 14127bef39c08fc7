#pragma once

// A tile's verbs on a Linux desktop, in the desktop's own ways: the user's
// XDG folders, the file manager over D-Bus, the clipboard. Not built for
// Windows.

#include <filesystem>
#include <string>
#include <string_view>

class QWidget;

namespace orvante {

namespace fs = std::filesystem;

// The folder XDG_{key}_DIR names in the text of a user-dirs.dirs file
// ("$HOME/…" or an absolute path); `home` / `fallback` when the key is
// missing or its value is neither.
fs::path user_dir_from_text(std::string_view text, std::string_view key, const fs::path& home,
                            const fs::path& fallback);

// The user's folder for key (DESKTOP, DOCUMENTS) as xdg-user-dirs keeps it
// in $XDG_CONFIG_HOME/user-dirs.dirs (~/.config when unset), else
// ~/`fallback`; empty when the home folder is not known.
fs::path xdg_user_folder(std::string_view key, const fs::path& fallback);

// Asks the file manager on the session bus (org.freedesktop.FileManager1)
// to show the picture selected in its folder; where none answers, opens the
// folder with xdg-open. A failure of both shows its box over `parent` and
// is logged. Never waits on the bus: the answer is taken when it comes.
void show_in_folder(QWidget* parent, const fs::path& path);

// Puts the picture's path on the clipboard as text.
void copy_path(const fs::path& path);

namespace detail {
// The bus show_in_folder asks; empty: the session bus. Tests set it to a
// bus of their own, or to one that is not there.
extern std::string desktop_bus_address;
}  // namespace detail

}  // namespace orvante
