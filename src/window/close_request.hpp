#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

namespace orvante {

// Hands the window manager's close request of one top-level window to a
// handler, also while a modal dialog blocks that window: the toolkit drops
// such a request before the window could see it. One route at a time; it
// ends with this object.
class CloseRequestRoute {
 public:
  CloseRequestRoute(QWidget* window, std::function<void()> on_request);
  ~CloseRequestRoute();
  CloseRequestRoute(const CloseRequestRoute&) = delete;
  CloseRequestRoute& operator=(const CloseRequestRoute&) = delete;

 private:
  class Handler;
  std::unique_ptr<Handler> handler_;
};

}  // namespace orvante
