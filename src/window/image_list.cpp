// Placeholder until the image list lands; replaced whole.
#include "window/app.hpp"
namespace orvante {
void App::build_left_pane() {}
int App::thumb_target_width() { return 200; }
void App::scroll_thumbs(int) {}
bool App::_on_mousewheel_windows(QObject*, QWheelEvent*) { return false; }
void App::_on_mousewheel_linux(int) {}
void App::toggle_auto() {}
void App::on_start() {}
void App::on_stop() {}
void App::refresh_list_initial() {}
void App::schedule_refresh() {}
void App::on_timer() {}
void App::refresh_list(bool) {}
void App::_thumb_on_config() {}
// QMainWindow's answer is passed back as it is, so an event that it does not filter still reaches
// the object it was meant for.
bool App::eventFilter(QObject* w, QEvent* e) { return QMainWindow::eventFilter(w, e); }
// Keys go on to the base class, whose default handling leaves them ignored.
void App::keyPressEvent(QKeyEvent* e) { QMainWindow::keyPressEvent(e); }
}  // namespace orvante
