#pragma once

#include <QString>
#include <QWidget>
#include <memory>
#include <utility>

#include "pipeline/picture_info.hpp"

namespace orvante {

// A sample value as the user reads it: a whole number with thin spaces
// between groups of three digits, or three significant digits.
QString sample_text(double value, bool integral);

// "range 112–3 871", then what set it in brackets when that is said
// ("locked", "auto", "full"; empty: nothing).
QString range_text(std::pair<double, double> range, bool integral, const QString& how);

// The histogram drawn over the preview's top-right corner: the counts on a
// log scale over the data's minimum to maximum, marks at the display range,
// and the minimum, maximum and mean in numbers. Lets the mouse through.
class HistogramOverlay : public QWidget {
  Q_OBJECT

 public:
  explicit HistogramOverlay(QWidget* parent);
  // Nothing: the picture has no statistics (yet); the overlay stays hidden.
  void set_info(std::shared_ptr<const PictureInfo> info);
  const PictureInfo* info() const { return info_.get(); }
  // The line of numbers under the bars.
  QString numbers_text() const;
  // Keeps to the corner of the parent of the given size.
  void place(QSize parent);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::shared_ptr<const PictureInfo> info_;
};

}  // namespace orvante
