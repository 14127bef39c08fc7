#pragma once

// A tile like the list builds, for the tests of the file actions: a frame
// with a picture label and a time label.

#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

namespace orvante::test {

struct HandTile {
  explicit HandTile(QWidget* parent) : tile(new QFrame(parent)) {
    auto* column = new QVBoxLayout(tile);
    picture = new QLabel(tile);
    picture->setMinimumSize(40, 30);
    time = new QLabel("2026-01-01 00:00:00", tile);
    column->addWidget(picture);
    column->addWidget(time);
    tile->show();
  }
  QFrame* tile;
  QLabel* picture;
  QLabel* time;
};

}  // namespace orvante::test
