#pragma once

#include <QSpinBox>

namespace orvante {

// A spin box that leaves a text it cannot read as a whole number (an emptied
// box, a lone sign) as it is when the focus leaves it, so that Save, whose
// click takes the focus first, still sees what the user left there. A number
// typed outside the bounds is brought into them as before.
class NumberBox : public QSpinBox {
 public:
  using QSpinBox::QSpinBox;

 protected:
  void focusOutEvent(QFocusEvent* event) override;
};

}  // namespace orvante
