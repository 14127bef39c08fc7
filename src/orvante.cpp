// The program's entry: make sure config.json exists, open the main window,
// route the system's quit requests to its close and run the event loop until
// the window is gone.
#include <QApplication>
#include <QObject>
#include <QPointer>
#include <cstdio>
#include <cstdlib>

#include "pipeline/rendition.hpp"
#include "settings/app_paths.hpp"
#include "settings/config_store.hpp"
#include "window/app.hpp"
#include "window/quit_requests.hpp"

int main(int argc, char** argv) {
  // Fixed before anything else reads them: the working and resource directories.
  orvante::paths();
  // The pixel library starts before any worker thread exists.
  orvante::init_image_library();

  // The program reads no command line; Qt gets only the program name.
  int qt_argc = argc > 0 ? 1 : 0;
  QApplication application(qt_argc, argv);

  // A logout, a shutdown or Ctrl+C ends the program by its own close, so that
  // the settings are saved and the cache goes. Taken from here on: one that
  // comes during the start waits for the event loop, then closes the window.
  QPointer<orvante::App> window;
  orvante::QuitRequests quit_requests([&window] {
    if (window) window->on_close();
  });

  orvante::bootstrap_config();

  auto* app = new orvante::App();
  window = app;
  QObject::connect(app, &QObject::destroyed, &application, &QCoreApplication::quit);
  app->show();
  const int code = QApplication::exec();
  // Everything the close keeps is written and closed by now. Threads may
  // still be caught in a share that does not answer: the process ends
  // without running teardown that such a thread could still be using.
  std::fflush(nullptr);
  std::_Exit(code);
}
