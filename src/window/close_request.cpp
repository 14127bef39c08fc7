/*
 * Looks at window system events before the toolkit delivers them. The handler takes a close event
 * only when it is for the watched window while another window is modal; the others go on to the
 * toolkit. The caller's function then runs from a later turn of the event loop.
 */
#include "window/close_request.hpp"

#include <qpa/qwindowsysteminterface_p.h>
#include <QGuiApplication>
#include <QWindow>

namespace orvante {

class CloseRequestRoute::Handler : public QWindowSystemEventHandler {
 public:
  Handler(QWidget* window, std::function<void()> on_request) : window_(window), on_request_(std::move(on_request)) {}

  bool sendEvent(QWindowSystemInterfacePrivate::WindowSystemEvent* event) override {
    if (event->type == QWindowSystemInterfacePrivate::Close && window_) {
      auto* close = static_cast<QWindowSystemInterfacePrivate::CloseEvent*>(event);
      // Unblocked, the request goes the toolkit's way, to the window's own
      // close handling.
      if (close->window && close->window == window_->windowHandle() && QGuiApplication::modalWindow() &&
          QGuiApplication::modalWindow() != close->window) {
        // Out of the toolkit's event delivery before anything is destroyed.
        QMetaObject::invokeMethod(window_.data(), on_request_, Qt::QueuedConnection);
        // Reported as not accepted, so the window stays for now and the queued function decides
        // what becomes of it.
        event->eventAccepted = false;
        return true;
      }
    }
    return QWindowSystemEventHandler::sendEvent(event);
  }

 private:
  // Turns null when the window is destroyed, which makes sendEvent pass everything on.
  QPointer<QWidget> window_;
  std::function<void()> on_request_;
};

CloseRequestRoute::CloseRequestRoute(QWidget* window, std::function<void()> on_request)
    : handler_(std::make_unique<Handler>(window, std::move(on_request))) {
  QWindowSystemInterfacePrivate::installWindowSystemEventHandler(handler_.get());
}

// The toolkit holds a bare pointer to the handler, so it must be taken out before handler_ frees
// it.
CloseRequestRoute::~CloseRequestRoute() {
  QWindowSystemInterfacePrivate::removeWindowSystemEventhandler(handler_.get());
}

}  // namespace orvante
