// The size the main window opens at: the stored one, held within the
// screen's available area, while the record keeps what the user wrote.
#include <gtest/gtest.h>
#include <QScreen>

#include "settings/settings_json.hpp"
#include "support/app_harness.hpp"
#include "support/case_names.hpp"
#include "window/view_fixture.hpp"

namespace orvante {
namespace {

using test::AppHarness;

struct OpenSizeCase {
  const char* name;
  int width, height;
};

void PrintTo(const OpenSizeCase& c, std::ostream* os) { test::print_case(os, c.name, SizePair{c.width, c.height}); }

class OpenSize : public ::testing::TestWithParam<OpenSizeCase> {};

TEST_P(OpenSize, IsTheStoredSizeWithinTheAvailableAreaAndTheRecordKeepsIt) {
  const OpenSizeCase& c = GetParam();
  const Record stored{{"width", c.width}, {"height", c.height}};
  AppHarness h(Record{{"WINDOW", stored}});
  const QSize area = h->screen()->availableGeometry().size();
  ASSERT_GE(area.width(), 1200);  // the test's screen is desktop-sized
  EXPECT_EQ(h->size(), QSize(std::min(c.width, area.width()), std::min(c.height, area.height())));
  h->on_close();
  ASSERT_TRUE(test::ViewFixture::wait_for([&] {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return h.app.isNull();
  }));
  Result<Record> saved = parse_json(test::read_file(h.dir / "config.json"));
  ASSERT_TRUE(saved.ok()) << saved.error();
  EXPECT_EQ((*saved)["WINDOW"], stored);
}

INSTANTIATE_TEST_SUITE_P(Stored, OpenSize,
                         ::testing::Values(OpenSizeCase{"within", 900, 700}, OpenSizeCase{"too_wide", 5000, 700},
                                           OpenSizeCase{"too_tall", 900, 5000}, OpenSizeCase{"huge", 30000, 30000}),
                         test::NamedAfterCase());

}  // namespace
}  // namespace orvante
