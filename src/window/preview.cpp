// Placeholder until the preview lands; replaced whole.
#include "window/app.hpp"
namespace orvante {
void App::build_right_pane() {}
void App::select_rel(int) {}
void App::select_index(int, bool) {}
std::pair<int, int> App::preview_size() { return {100, 100}; }
void App::render_preview() {}
void App::on_drag_start(int, int) {}
void App::on_drag_move(int, int) {}
void App::on_drag_end() {}
void App::on_zoom(int) {}
void App::open_latest() {}
}  // namespace orvante
