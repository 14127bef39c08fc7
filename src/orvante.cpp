// The program's entry: answer --help and --version, make sure config.json
// exists, open the main window, route the system's quit requests to its close
// and run the event loop until the window is gone.
#include <QApplication>
#include <QObject>
#include <QPointer>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "pipeline/rendition.hpp"
#include "settings/app_paths.hpp"
#include "settings/config_store.hpp"
#include "window/app.hpp"
#include "window/quit_requests.hpp"

namespace {

constexpr int USAGE_ERROR = 2;

constexpr const char* HELP_TEXT = R"(usage: orvante [--help | --version]

Shows the newest BMP, JPEG and PNG pictures of the watch folders: the newest
large in the preview, the recent ones as a column of thumbnails. Started
without options, it opens its window and works in the current directory,
which holds config.json (the settings; watch folders are added with
Settings, then Add...), cache/ (the renditions, deleted at close) and
orvante.log (the log).

  --help      print this text and exit
  --version   print the version and exit

Exit status: 0 once the window has closed (Quit, the window's close button,
a logout, SIGTERM, SIGHUP or SIGINT) and after --help or --version; 2 for an
unknown option or any other argument; 134 (SIGABRT) when no display can be
opened.

More in the manual page, orvante(1).
)";

// Answers the command line before anything starts: no display is needed and
// no file is touched. Returns the exit status when the program is to end.
std::optional<int> answer_command_line(int argc, char** argv) {
  bool help = false;
  bool version = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      help = true;
    } else if (arg == "--version") {
      version = true;
    } else {
      std::fprintf(stderr, "orvante: %s '%s'\nTry 'orvante --help'.\n",
                   arg.starts_with('-') ? "unknown option" : "unexpected argument", argv[i]);
      return USAGE_ERROR;
    }
  }
  if (help) {
    std::fputs(HELP_TEXT, stdout);
    return 0;
  }
  if (version) {
    std::fputs("orvante " ORVANTE_VERSION "\n", stdout);
    return 0;
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  if (const std::optional<int> status = answer_command_line(argc, argv)) return *status;
  // Fixed before anything else reads them: the working and resource directories.
  orvante::paths();
  // The pixel library starts before any worker thread exists.
  orvante::init_image_library();

  // Qt gets only the program name: none of its own options is taken.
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
