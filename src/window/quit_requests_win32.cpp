// The end of the Windows session: WM_QUERYENDSESSION asks whether the session
// may end (it may; nothing here asks the user), WM_ENDSESSION with wParam TRUE
// says that it does. The process may be ended as soon as that message has
// been answered, so the close runs inside its handling.
#ifdef _WIN32

#include <windows.h>

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>

#include "window/quit_requests.hpp"

namespace orvante {

namespace {

class SessionEndFilter : public QAbstractNativeEventFilter {
 public:
  explicit SessionEndFilter(std::function<void()> quit) : quit_(std::move(quit)) {}

  bool nativeEventFilter(const QByteArray& type, void* message, qintptr* result) override {
    if (type != "windows_generic_MSG" && type != "windows_dispatcher_MSG") return false;
    const MSG* msg = static_cast<const MSG*>(message);
    if (msg->message == WM_QUERYENDSESSION) {
      if (result) *result = TRUE;
      return true;
    }
    if (msg->message == WM_ENDSESSION && msg->wParam == TRUE && !done_) {
      done_ = true;
      quit_();
      if (result) *result = 0;
      return true;
    }
    return false;
  }

 private:
  std::function<void()> quit_;
  bool done_ = false;
};

}  // namespace

struct QuitRequests::Platform {
  std::unique_ptr<SessionEndFilter> filter;
};

QuitRequests::QuitRequests(std::function<void()> quit, QObject* parent)
    : QObject(parent), platform_(std::make_unique<Platform>()) {
  platform_->filter = std::make_unique<SessionEndFilter>(std::move(quit));
  QCoreApplication::instance()->installNativeEventFilter(platform_->filter.get());
}

QuitRequests::~QuitRequests() {
  if (QCoreApplication* app = QCoreApplication::instance()) app->removeNativeEventFilter(platform_->filter.get());
}

}  // namespace orvante

#endif  // _WIN32
