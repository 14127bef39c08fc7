// The window system's close request, delivered as the platform delivers it,
// with and without the settings dialog open.
#include <gtest/gtest.h>
#include <qpa/qwindowsysteminterface.h>
#include <QFrame>
#include <QSpinBox>
#include <QTest>
#include <QWindow>

#include "dialogs/settings_dialog.hpp"
#include "settings/settings_json.hpp"
#include "support/app_harness.hpp"
#include "window/view_fixture.hpp"

namespace orvante {
namespace {

using test::AppHarness;

TEST(CloseRequest, RunsTheCloseAlsoUnderTheSettingsDialogWhichGoesAsIfCancelled) {
  for (bool dialog_open : {false, true}) {
    AppHarness h(Record{{"LEFT_WIDTH", 222}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return h->parts().left_frame->width() == 222; }, 3000))
        << "h->parts().left_frame->width() never became 222";
    QPointer<Settings> dialog;
    if (dialog_open) {
      h->open_settings();
      dialog = h->findChild<Settings*>();
      ASSERT_TRUE(dialog);
      ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.data()));
      dialog->var_lastn->setValue(77);  // an edit that must not be saved
    }
    // Queued, as a platform plug-in queues it, and taken up by the event loop.
    QWindowSystemInterface::handleCloseEvent<QWindowSystemInterface::AsynchronousDelivery>(h->windowHandle());
    ASSERT_TRUE(test::ViewFixture::wait_for(
        [&] {
          QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
          return h.app.isNull();
        },
        5000))
        << dialog_open;
    EXPECT_TRUE(dialog.isNull());
    EXPECT_FALSE(fs::exists(h.dir / "cache")) << dialog_open;
    std::optional<Record> saved = parse_json(test::read_file(h.dir / "config.json"), nullptr);
    ASSERT_TRUE(saved);
    EXPECT_EQ((*saved)["LEFT_WIDTH"], 222) << dialog_open;
    EXPECT_EQ((*saved)["LAST_N"], 20) << dialog_open;
  }
}

}  // namespace
}  // namespace orvante
