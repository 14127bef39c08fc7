/*
 * Recognises the repeats of a wheel turn by comparing each event with the last accepted one, and
 * turns raw deltas into whole notches.
 */
#include "window/wheel_filter.hpp"

#include <QObject>
#include <QWheelEvent>

namespace orvante {

bool WheelDedupe::first_delivery(const QObject* watched, const QWheelEvent* event) {
  // The window object receives each turn before its widgets do.
  if (!watched->isWidgetType()) return false;
  bool same = have_last_ && timestamp_ == event->timestamp() && global_ == event->globalPosition() &&
              angle_ == event->angleDelta() && pixel_ == event->pixelDelta() && phase_ == int(event->phase());
  // A spontaneous event counts as a new turn even when every field matches the last one.
  if (same && !event->spontaneous()) return false;
  have_last_ = true;
  timestamp_ = event->timestamp();
  global_ = event->globalPosition();
  angle_ = event->angleDelta();
  pixel_ = event->pixelDelta();
  phase_ = int(event->phase());
  return true;
}

int WheelSteps::add(int delta) {
  constexpr int notch = QWheelEvent::DefaultDeltasPerStep;
  if (delta == 0) return 0;
  // With 90 kept, a delta of 60 makes 150: one notch returned, 30 kept. A following -30 drops that
  // 30 first and leaves -30.
  if ((delta > 0) != (rest_ > 0)) rest_ = 0;
  const long long sum = static_cast<long long>(rest_) + delta;
  const long long steps = sum / notch;
  rest_ = static_cast<int>(sum - steps * notch);
  return static_cast<int>(steps);
}

}  // namespace orvante
