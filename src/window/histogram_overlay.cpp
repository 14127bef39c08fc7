/*
 * Turns a picture's statistics into text and a small panel of fixed size. set_info keeps the
 * shared statistics and asks for a repaint; paintEvent then draws the backdrop, the bars, the
 * range marks over them and the numbers. sample_text writes the numbers for both the panel and
 * range_text, so the two read alike.
 */
#include "window/histogram_overlay.hpp"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace orvante {

namespace {

constexpr int kWidth = 280;
constexpr int kHeight = 130;
constexpr int kMargin = 10;
constexpr int kTextHeight = 20;

}  // namespace

QString sample_text(double value, bool integral) {
  if (!integral) return QString::number(value, 'g', 3);
  const long long whole = std::llround(value);
  QString digits = QString::number(std::llabs(whole));
  // Works from the right, so that an insertion does not shift the places still to come: 1234567 is
  // split at 4, then at 1, giving 1 234 567. The sign is added afterwards and never counts as a
  // digit.
  for (qsizetype at = digits.size() - 3; at > 0; at -= 3) digits.insert(at, QChar(0x2009));
  return whole < 0 ? "-" + digits : digits;
}

QString range_text(std::pair<double, double> range, bool integral, const QString& how) {
  QString text = "range " + sample_text(range.first, integral) + QChar(0x2013) + sample_text(range.second, integral);
  if (!how.isEmpty()) text += " (" + how + ")";
  return text;
}

HistogramOverlay::HistogramOverlay(QWidget* parent) : QWidget(parent) {
  setObjectName("histogram");
  setAttribute(Qt::WA_TransparentForMouseEvents);
  resize(kWidth, kHeight);
  // set_info does not change this; showing the overlay is left to its owner.
  hide();
}

void HistogramOverlay::set_info(std::shared_ptr<const PictureInfo> info) {
  info_ = std::move(info);
  update();
}

QString HistogramOverlay::numbers_text() const {
  if (!info_) return {};
  const bool i = info_->integral;
  return QString("min %1  max %2  mean %3")
      .arg(sample_text(info_->min, i), sample_text(info_->max, i), sample_text(info_->mean, i));
}

// In a parent 800 wide the left edge is at 510; in one narrower than 290 it stays at 0.
void HistogramOverlay::place(QSize parent) { move(std::max(0, parent.width() - kWidth - kMargin), kMargin); }

void HistogramOverlay::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), QColor(0, 0, 0, 170));
  if (!info_ || info_->bins.empty()) return;
  // 268 by 98 pixels, ending at 104; the text starts at 106.
  const QRectF bars(6, 6, width() - 12, height() - 12 - kTextHeight);
  double top = 0;
  // log1p gives 0 for an empty bin, where a plain logarithm would have no finite value.
  for (double n : info_->bins) top = std::max(top, std::log1p(n));
  const double bin_w = bars.width() / static_cast<double>(info_->bins.size());
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(220, 220, 220));
  if (top > 0) {
    for (size_t i = 0; i < info_->bins.size(); ++i) {
      // With a highest count of 99, a bin of 9 gets half the height: log 10 over log 100.
      const double h = std::log1p(info_->bins[i]) / top * bars.height();
      p.drawRect(QRectF(bars.left() + static_cast<double>(i) * bin_w, bars.bottom() - h, std::max(bin_w, 1.0), h));
    }
  }
  if (info_->range) {
    // The range's ends on the data's axis, held to its edges when they lie
    // beyond the data.
    const double span = info_->max - info_->min;
    p.setPen(QPen(QColor(255, 200, 0), 1.5));
    for (double v : {info_->range->first, info_->range->second}) {
      // For data from 100 to 300, a mark at 150 gets 0.25 and one at 350 is held at 1. A picture
      // of one single value has no span to divide by, so its marks go to the middle.
      const double f = span > 0 ? std::clamp((v - info_->min) / span, 0.0, 1.0) : 0.5;
      const double x = bars.left() + f * bars.width();
      p.drawLine(QPointF(x, bars.top()), QPointF(x, bars.bottom()));
    }
  }
  p.setPen(QColor(255, 255, 255));
  p.drawText(QRectF(6, height() - kTextHeight - 4, width() - 12, kTextHeight), Qt::AlignLeft | Qt::AlignVCenter,
             numbers_text());
}

}  // namespace orvante
