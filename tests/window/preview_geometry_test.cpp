#include <gtest/gtest.h>

#include "support/case_names.hpp"
#include "window/preview_geometry.hpp"

namespace orvante {
namespace {

struct PlaceCase {
  const char* name;
  int tw, th, iw, ih;
  double zoom;
  int pan_x, pan_y;
  PreviewPlacement expected;
};

void PrintTo(const PlaceCase& c, std::ostream* os) {
  test::print_case(os, c.name, SizePair{c.tw, c.th}, SizePair{c.iw, c.ih}, c.zoom, c.pan_x, c.pan_y);
}

class PreviewPlacementTable : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(PreviewPlacementTable, FitsZoomsCentresAndPans) {
  const PlaceCase& c = GetParam();
  EXPECT_EQ(place_preview(c.tw, c.th, c.iw, c.ih, c.zoom, c.pan_x, c.pan_y), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, PreviewPlacementTable,
                         ::testing::Values(
                             // A wide picture in a tall view fills the width, centred vertically.
                             PlaceCase{"wide_in_tall", 400, 600, 800, 400, 1.0, 0, 0, {400, 200, 0, 200}},
                             PlaceCase{"tall_in_wide", 600, 400, 300, 800, 1.0, 0, 0, {150, 400, 225, 0}},
                             // A rendition smaller than the view is enlarged to touch two edges.
                             PlaceCase{"small_enlarged", 400, 400, 100, 50, 1.0, 0, 0, {400, 200, 0, 100}},
                             // Sides are cut, not rounded: 200 * 200/301 = 132.9 gives 132.
                             PlaceCase{"truncated", 200, 200, 301, 200, 1.0, 0, 0, {200, 132, 0, 34}},
                             // Zoom magnifies around the centre; the halving floors toward minus
                             // infinity when the picture overhangs by an odd number of pixels.
                             PlaceCase{"zoomed_odd_overhang", 101, 100, 100, 100, 1.5, 0, 0, {150, 150, -25, -25}},
                             PlaceCase{"pan_moves_corner", 400, 400, 400, 400, 1.5, 30, -7, {600, 600, -70, -107}},
                             PlaceCase{"zoom_out", 400, 400, 400, 200, 0.5, 0, 0, {200, 100, 100, 150}},
                             // A one-pixel-high strip keeps at least one pixel.
                             PlaceCase{"at_least_one_pixel", 100, 100, 1000, 1, 1.0, 0, 0, {100, 1, 0, 49}},
                             PlaceCase{"five_times", 990, 650, 960, 640, 5.0, 0, 0, {4875, 3250, -1943, -1300}}),
                         test::NamedAfterCase());

TEST(PreviewFit, AScaleThatIsNotPositiveBecomesOne) {
  EXPECT_DOUBLE_EQ(fit_scale(400, 300, 0, 100), 1.0);
  EXPECT_DOUBLE_EQ(fit_scale(400, 300, 100, 0), 1.0);
  EXPECT_DOUBLE_EQ(fit_scale(400, 300, 800, 300), 0.5);
  EXPECT_DOUBLE_EQ(fit_scale(1, 1, 4, 2), 0.25);
}

TEST(PreviewFit, CentredOffsetFloors) {
  struct {
    int t, r, expected;
  } cases[] = {{10, 4, 3}, {10, 5, 2}, {10, 10, 0}, {10, 11, -1}, {10, 12, -1}, {10, 13, -2}, {0, 1, -1}};
  for (auto c : cases) EXPECT_EQ(centred_offset(c.t, c.r), c.expected) << c.t << " " << c.r;
}

TEST(ZoomStep, StaysOnTenthsAndWithinItsLimits) {
  double z = 1.0;
  for (int i = 0; i < 11; ++i) z = zoom_step(z, +1);
  EXPECT_DOUBLE_EQ(z, 2.1);

  z = 1.0;
  int steps = 0;
  while (z < 5.0 && steps < 100) z = zoom_step(z, +1), ++steps;
  EXPECT_EQ(steps, 40);
  EXPECT_DOUBLE_EQ(zoom_step(5.0, +1), 5.0);

  z = 1.0;
  steps = 0;
  while (z > 0.5 && steps < 100) z = zoom_step(z, -1), ++steps;
  EXPECT_EQ(steps, 5);
  EXPECT_DOUBLE_EQ(zoom_step(0.5, -1), 0.5);

  // Back and forth across the whole range lands on exact tenths again.
  z = 0.5;
  for (int i = 0; i < 45; ++i) z = zoom_step(z, +1);
  for (int i = 0; i < 45; ++i) z = zoom_step(z, -1);
  EXPECT_DOUBLE_EQ(z, 0.5);
  for (int i = 0; i < 5; ++i) z = zoom_step(z, +1);
  EXPECT_DOUBLE_EQ(z, 1.0);
}

TEST(ReadAhead, SidesAreAtLeastAHundred) {
  EXPECT_EQ(read_ahead_side(0), 100);
  EXPECT_EQ(read_ahead_side(99), 100);
  EXPECT_EQ(read_ahead_side(100), 100);
  EXPECT_EQ(read_ahead_side(993), 993);
}

}  // namespace
}  // namespace orvante

namespace orvante {
namespace {

TEST(PreviewRegion, WhatTheViewShowsWidenedByAnEighthWithinThePicture) {
  struct {
    PreviewPlacement p;
    int tw, th;
    PixelRect expected;
  } cases[] = {
      {{500, 400, 100, 50}, 900, 600, {0, 0, 500, 400}},                        // all of it in view
      {{5600, 3733, -2240, -1466}, 1120, 800, {2100, 1366, 1400, 1000}},        // zoom 5.0, centred
      {{5600, 3733, -2240 + 300, -1466}, 1120, 800, {1800, 1366, 1400, 1000}},  // panned right
      {{5600, 3733, 1200, 0}, 1120, 800, {0, 0, 60, 900}},                      // just inside the margin
      {{5600, 3733, 2000, 0}, 1120, 800, {}},                                   // wholly outside
      {{5600, 3733, -5600 - 140, 0}, 1120, 800, {}},                            // gone off to the left
  };
  for (auto c : cases) {
    PixelRect r = view_region(c.p, c.tw, c.th);
    EXPECT_EQ(r, c.expected) << c.p.x0 << "," << c.p.y0 << " -> " << r.x << "," << r.y << " " << r.w << "x" << r.h;
  }
  EXPECT_TRUE(enlarges({1121, 700, 0, 0}, 1120, 747));
  EXPECT_FALSE(enlarges({1120, 747, 0, 0}, 1120, 747));
}

}  // namespace
}  // namespace orvante
