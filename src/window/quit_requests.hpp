#pragma once

#include <QObject>
#include <functional>
#include <memory>

namespace orvante {

// Routes the system's requests to end the program into the normal close: on
// POSIX systems SIGTERM, SIGHUP and SIGINT (a logout, a shutdown, Ctrl+C in
// the terminal), on Windows the end of the session (log-off, shutdown). `quit`
// runs on the thread that made this object, the UI thread, from its event
// loop; a signal handler only wakes that loop. A second signal before the
// object goes ends the program at once, as the signal would have without it.
// The previous handling returns when the object goes. One such object at a
// time.
class QuitRequests : public QObject {
 public:
  explicit QuitRequests(std::function<void()> quit, QObject* parent = nullptr);
  ~QuitRequests() override;
  QuitRequests(const QuitRequests&) = delete;
  QuitRequests& operator=(const QuitRequests&) = delete;

  struct Platform;

 private:
  std::unique_ptr<Platform> platform_;
};

}  // namespace orvante
