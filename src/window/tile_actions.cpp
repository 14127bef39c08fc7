// Placeholder until the file actions land; replaced whole.
#include "window/tile_actions.hpp"
namespace orvante {
void attach_file_actions(App&, QWidget*, QLabel*, QLabel*, const std::filesystem::path&) {}
}  // namespace orvante
