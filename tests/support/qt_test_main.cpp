// One QApplication on the offscreen platform for every window test, and the
// pixel library started once before any worker thread exists.
#include <QApplication>
#include <gtest/gtest.h>

#include "pipeline/rendition.hpp"

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  ::testing::InitGoogleTest(&argc, argv);
  orvante::init_image_library();
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
