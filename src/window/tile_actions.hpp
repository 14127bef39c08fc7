#pragma once

#include <filesystem>

class QLabel;
class QWidget;

namespace orvante {

class App;

// Attaches a picture's hand-off actions to a freshly built tile: a left
// double-click on either label opens the picture in its default program and,
// on Windows, a right-click on either label pops up the tile's own context
// menu (owned by the tile, so it goes with it at the next rebuild).
void attach_file_actions(App& app, QWidget* tile, QLabel* picture_label, QLabel* time_label,
                         const std::filesystem::path& src);

}  // namespace orvante
