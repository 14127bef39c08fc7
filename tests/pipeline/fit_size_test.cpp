#include <gtest/gtest.h>

#include "pipeline/rendition.hpp"
#include "support/case_names.hpp"

namespace orvante {
namespace {

struct FitCase {
  SizePair box, picture, expected;
};

void PrintTo(const FitCase& c, std::ostream* os) { test::print_case(os, "fit", c.picture, c.box); }

class FitSize : public ::testing::TestWithParam<FitCase> {};

TEST_P(FitSize, FollowsTheRule) {
  const FitCase& c = GetParam();
  EXPECT_EQ(fit_size(c.box, c.picture), c.expected)
      << c.picture.w << "x" << c.picture.h << " in " << c.box.w << "x" << c.box.h;
}

INSTANTIATE_TEST_SUITE_P(Table, FitSize,
                         ::testing::Values(
                             // The worked examples.
                             FitCase{{200, 160}, {800, 600}, {200, 150}}, FitCase{{200, 160}, {600, 800}, {120, 160}},
                             FitCase{{200, 160}, {150, 100}, {150, 100}},
                             // Fits exactly, or in one direction only.
                             FitCase{{200, 160}, {200, 160}, {200, 160}}, FitCase{{200, 160}, {201, 160}, {200, 159}},
                             FitCase{{200, 160}, {100, 161}, {99, 160}},
                             // Camera sizes into a preview box and a thumbnail box.
                             FitCase{{960, 800}, {6000, 4000}, {960, 640}},
                             FitCase{{200, 160}, {4000, 6000}, {107, 160}},
                             // Tie between the neighbours: the lower one (7/5 and 8/5 around 1.5; 12/3 and 12/4
                             // around 3.5).
                             FitCase{{1000, 5}, {30, 20}, {7, 5}}, FitCase{{12, 100}, {70, 20}, {12, 3}},
                             // Closest aspect, not closest number: 1.4 rounds to 2 (10/2 is nearer 100/14 than 10/1).
                             FitCase{{10, 100}, {100, 14}, {10, 2}},
                             // Never below one pixel.
                             FitCase{{10, 10}, {1000, 1}, {10, 1}}, FitCase{{10, 10}, {1, 1000}, {1, 10}},
                             FitCase{{160, 160}, {30000, 1}, {160, 1}}),
                         [](const auto& info) {
                           return test::size_name(info.param.picture) + "_in_" + test::size_name(info.param.box);
                         });

}  // namespace
}  // namespace orvante
