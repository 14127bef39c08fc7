#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

class QWidget;

namespace orvante {

// Handing a listed picture to other programs and places. Each action reports
// its own failure in an error box modal over `parent`'s window, and is
// neither logged nor retried.

// Opens the picture in the program the system associates with its type.
void open_default(QWidget* parent, const std::filesystem::path& path);
// Starts Explorer on the picture's folder with the picture selected.
void open_in_explorer(QWidget* parent, const std::filesystem::path& path);
// Copy the picture into the home folder's Desktop or Documents, replacing a
// file of that name; a missing folder is not made.
void sendto_desktop(QWidget* parent, const std::filesystem::path& path);
void sendto_documents(QWidget* parent, const std::filesystem::path& path);
// The SendTo folder's entries (title, path) in listing order. Shows no box: a
// missing folder gives none silently, a failed listing a log line and what
// it gathered before.
std::vector<std::pair<std::string, std::filesystem::path>> get_sendto_items();
// Passes the picture to the SendTo entry at shortcut_path.
void sendto_dynamic(QWidget* parent, const std::filesystem::path& path, const std::filesystem::path& shortcut_path);

}  // namespace orvante
