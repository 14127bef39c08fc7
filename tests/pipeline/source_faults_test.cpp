// Sources met by the loader's workers that go away, are not what their name
// says, or carry names that are no text: the loader must keep what it has,
// tell them apart and go on with the next task.
#include <gtest/gtest.h>

#include <QImage>
#include <atomic>
#include <chrono>
#include <future>
#include <string>

#include "one_source_fixture.hpp"
#include "pipeline/image_loader.hpp"
#include "pipeline/loader_test_support.hpp"
#include "pipeline/rendition.hpp"
#include "settings/app_paths.hpp"
#include "support/case_names.hpp"
#include "support/images.hpp"
#include "support/platform.hpp"
#include "support/temp_dir.hpp"

namespace orvante {
namespace {

using namespace std::chrono_literals;
using test::TempDir;

using SourceFaults = test::OneSourceFixture;

TEST_F(SourceFaults, ASourceGoneKeepsItsRenditionWithoutALogLine) {
  ImageLoader loader(cfg);
  auto made = loader._load_and_cache(src, {200, 160}, 50, RenditionKind::thumb);
  ASSERT_TRUE(made);
  const uint64_t first = test::file_identity(*made);
  fs::remove(src);

  // From the map, and from disk by a loader whose maps are empty.
  EXPECT_EQ(loader._load_and_cache(src, {200, 160}, 50, RenditionKind::thumb), made);
  ImageLoader fresh(cfg);
  EXPECT_EQ(fresh._load_and_cache(src, {200, 160}, 50, RenditionKind::thumb), made);
  EXPECT_EQ(test::file_identity(*made), first);
  EXPECT_EQ(QImage(QString::fromStdString(*made)).size(), QSize(200, 150));
  EXPECT_EQ(log_text().find("cache save error"), std::string::npos) << log_text();

  // A size never made before has nothing to keep: that one fails as before.
  EXPECT_FALSE(loader._load_and_cache(src, {220, 160}, 50, RenditionKind::thumb));
  EXPECT_NE(log_text().find("cache save error for " + src.string() + ": "), std::string::npos) << log_text();
}

TEST_F(SourceFaults, NamesDifferingOnlyInBytesThatAreNotUtf8ShowTheirOwnPictures) {
  // Written by the same instrument in the same second: the time stamp cannot
  // tell their renditions apart, only their names can.
  const fs::path red = dir / "watch" / "a\xff.jpg", blue = dir / "watch" / "a\xfe.jpg";
  // Qt writes only names that are text: made under one, then renamed.
  test::write_jpeg(dir / "watch" / "red.jpg", 64, 48, Qt::red);
  test::write_jpeg(dir / "watch" / "blue.jpg", 64, 48, Qt::blue);
  fs::rename(dir / "watch" / "red.jpg", red);
  fs::rename(dir / "watch" / "blue.jpg", blue);
  fs::last_write_time(blue, fs::last_write_time(red));
  ImageLoader loader(cfg);
  auto made_red = loader._load_and_cache(red, {200, 160}, 85, RenditionKind::thumb);
  auto made_blue = loader._load_and_cache(blue, {200, 160}, 85, RenditionKind::thumb);
  ASSERT_TRUE(made_red && made_blue);
  EXPECT_NE(*made_red, *made_blue);
  const QColor shown_red = QImage(QString::fromStdString(*made_red)).pixelColor(32, 24);
  const QColor shown_blue = QImage(QString::fromStdString(*made_blue)).pixelColor(32, 24);
  EXPECT_GT(shown_red.red(), 200);
  EXPECT_LT(shown_red.blue(), 60);
  EXPECT_GT(shown_blue.blue(), 200);
  EXPECT_LT(shown_blue.red(), 60);
}

TEST_F(SourceFaults, AFifoWithAPictureNameFailsAtOnceAndTheWorkerGoesOn) {
#ifdef _WIN32
  GTEST_SKIP() << test::kNoFifos;
#endif
  const fs::path fifo = dir / "watch" / "p3.jpg";
  ASSERT_TRUE(test::make_fifo(fifo));
  ImageLoader loader(cfg);
  std::promise<fs::path> next;
  auto called = next.get_future();
  loader.request_thumb(fifo, {200, 160}, [](const fs::path&, const std::string&) {});
  loader.request_thumb(src, {200, 160}, [&next](const fs::path& p, const std::string&) { next.set_value(p); });
  if (called.wait_for(20s) != std::future_status::ready) {
    test::release_fifo(fifo);
    ADD_FAILURE() << "the worker waited on the FIFO";
  }
  EXPECT_EQ(called.get(), src);
  EXPECT_NE(log_text().find("cache save error for " + fifo.string() + ": not a regular file"), std::string::npos)
      << log_text();
}

// The instrument writes the picture again while a worker reads it: after
// the decode and before the rendition is written, the source changes once.
struct ChangeCase {
  const char* name;
  void (*change)(const fs::path& src);
  QSize made;  // the rendition of the picture as it stands at the end
};

void PrintTo(const ChangeCase& c, std::ostream* os) { test::print_case(os, c.name); }

// Makes the case's change to the source as its first rendition is about to
// be written, and counts the renditions that came that far.
struct ChangedMidRead {
  ChangedMidRead(ImageLoader& loader, void (*change)(const fs::path&)) {
    loader.set_before_rendition_write([reads = reads, change](const fs::path& src) {
      if ((*reads)++ == 0) change(src);
    });
  }
  std::shared_ptr<std::atomic<int>> reads = std::make_shared<std::atomic<int>>(0);
};

class SourceChangedWhileRead : public test::OneSourceFixture, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(SourceChangedWhileRead, ItsRenditionIsNotKeptAndIsMadeOnceTheFileStands) {
  const ChangeCase& c = GetParam();
  ImageLoader loader(cfg);
  test::Calls calls;
  {
    ChangedMidRead changing(loader, c.change);
    loader.request_thumb(src, {200, 160}, calls.callback());
    ASSERT_TRUE(test::eventually([&] { return calls.count() == 1; }));
    EXPECT_GE(changing.reads->load(), 2) << "the source was read once only";
  }
  // The one callback has the picture as it stands, with its time.
  const std::string made = calls.at(0).second;
  EXPECT_EQ(QImage(QString::fromStdString(made)).size(), c.made);
  EXPECT_TRUE(rendition_is_current(made, src));
  EXPECT_EQ(log_text().find("cache save error"), std::string::npos) << log_text();
  // And it is kept: found again without a read.
  const uint64_t kept = test::file_identity(made);
  EXPECT_EQ(loader._load_and_cache(src, {200, 160}, 50, RenditionKind::thumb), made);
  EXPECT_EQ(test::file_identity(made), kept);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, SourceChangedWhileRead,
    ::testing::Values(ChangeCase{"rewritten",
                                 [](const fs::path& src) {
                                   test::write_jpeg(src, 320, 320, Qt::blue);
                                   test::shift_mtime(src, 5);
                                 },
                                 {160, 160}},
                      // A coarse clock, or an instrument that sets the time itself: only the size tells.
                      ChangeCase{"rewritten_within_the_same_time",
                                 [](const fs::path& src) {
                                   const auto time = fs::last_write_time(src);
                                   test::write_jpeg(src, 320, 320, Qt::blue);
                                   fs::last_write_time(src, time);
                                 },
                                 {160, 160}},
                      ChangeCase{"touched", [](const fs::path& src) { test::shift_mtime(src, 5); }, {200, 150}}),
    test::NamedAfterCase());

}  // namespace
}  // namespace orvante
