// The program's entry: make sure config.json exists, open the main window and
// run the event loop until the window is gone.
#include <QApplication>
#include <QObject>

#include "pipeline/rendition.hpp"
#include "settings/app_paths.hpp"
#include "settings/config_store.hpp"
#include "window/app.hpp"

int main(int argc, char** argv) {
  // Fixed before anything else reads them: the working and resource directories.
  orvante::paths();
  // The pixel library starts before any worker thread exists.
  orvante::init_image_library();

  // The program reads no command line; Qt gets only the program name.
  int qt_argc = argc > 0 ? 1 : 0;
  QApplication application(qt_argc, argv);

  orvante::bootstrap_config();

  auto* app = new orvante::App();
  QObject::connect(app, &QObject::destroyed, &application, &QCoreApplication::quit);
  app->show();
  return QApplication::exec();
}
