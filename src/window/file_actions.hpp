#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "base/result.hpp"

class QWidget;

namespace orvante {

// Handing a listed picture to other programs and places. Each action reports
// its own failure in an error box modal over `parent`'s window and in the
// log, and is not retried.

// Shows a failed outcome's box ("{lead}\n{text}") over parent and logs it;
// nothing for a success.
void report_failure(QWidget* parent, const Status& outcome, const char* lead);

// Opens the picture in the program the system associates with its type.
void open_default(QWidget* parent, const std::filesystem::path& path);
// Starts Explorer on the picture's folder with the picture selected.
void open_in_explorer(QWidget* parent, const std::filesystem::path& path);
// Copy the picture into the user's Desktop or Documents (on Linux the XDG
// folders of xdg-user-dirs, else those of the home folder), replacing a file
// of that name; a missing folder is not made.
void sendto_desktop(QWidget* parent, const std::filesystem::path& path);
void sendto_documents(QWidget* parent, const std::filesystem::path& path);
// The SendTo folder's entries (title, path) in listing order. Shows no box: a
// missing folder gives none silently, a failed listing a log line and what
// it gathered before.
std::vector<std::pair<std::string, std::filesystem::path>> get_sendto_items();
// Passes the picture to the SendTo entry at shortcut_path.
void sendto_dynamic(QWidget* parent, const std::filesystem::path& path, const std::filesystem::path& shortcut_path);

}  // namespace orvante
