#pragma once

#include <QPoint>
#include <QPointF>
#include <cstdint>

class QObject;
class QWheelEvent;

namespace orvante {

// Qt hands a wheel event that a widget ignores on to each of its parents, and
// an application-wide filter sees every one of those deliveries. This tells
// the first delivery of one physical turn from the repeats: the first is the
// spontaneous one to the widget under the pointer; the repeats (and copies
// that widgets forward) carry the same time stamp, position and deltas.
class WheelDedupe {
 public:
  // True once per turn, for the first delivery to a widget.
  bool first_delivery(const QObject* watched, const QWheelEvent* event);

 private:
  bool have_last_ = false;
  std::uint64_t timestamp_ = 0;
  QPointF global_;
  QPoint angle_;
  QPoint pixel_;
  int phase_ = 0;
};

// A touchpad or a fine wheel sends deltas of a fraction of a notch (120).
// These add up to whole notches: the remainder waits for the next delta in
// the same direction and is dropped when the direction turns.
class WheelSteps {
 public:
  // The whole notches that `delta` completes, signed as the delta.
  int add(int delta);

 private:
  int rest_ = 0;
};

}  // namespace orvante
