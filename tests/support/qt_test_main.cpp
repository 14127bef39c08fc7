// One QApplication on the offscreen platform for every window test, and the
// pixel library started once before any worker thread exists.
#include <gtest/gtest.h>
#include <QApplication>

#include "pipeline/rendition.hpp"
#include "support/offscreen_screen.hpp"

int main(int argc, char** argv) {
  const QString screen_file = orvante::test::use_offscreen_screen(1920, 1200);
  ::testing::InitGoogleTest(&argc, argv);
  orvante::init_image_library();
  QApplication app(argc, argv);
  QFile::remove(screen_file);
  return RUN_ALL_TESTS();
}
