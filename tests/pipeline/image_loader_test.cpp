#include "pipeline/image_loader.hpp"

#include <QCoreApplication>
#include <QImage>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>

#include "pipeline/rendition.hpp"
#include "settings/app_paths.hpp"
#include "settings/config_store.hpp"
#include "settings/defaults.hpp"
#include "support/images.hpp"
#include "support/temp_dir.hpp"

namespace orvante {
namespace {

using namespace std::chrono_literals;
using test::TempDir;

ino_t inode_of(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Polls until `done` holds, up to `limit`.
template <typename F>
bool eventually(F done, std::chrono::milliseconds limit = 10s) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// A completion callback that records what it was called with.
struct Calls {
  std::mutex lock;
  std::vector<std::pair<fs::path, std::string>> seen;
  CompletionCallback callback() {
    return [this](const fs::path& src, const std::string& made) {
      std::lock_guard<std::mutex> hold(lock);
      seen.emplace_back(src, made);
    };
  }
  size_t count() {
    std::lock_guard<std::mutex> hold(lock);
    return seen.size();
  }
  std::pair<fs::path, std::string> at(size_t i) {
    std::lock_guard<std::mutex> hold(lock);
    return seen.at(i);
  }
};

// A gate that blocks a worker inside a callback until the test opens it.
struct Gate {
  std::mutex lock;
  std::condition_variable cv;
  bool open = false;
  bool entered = false;
  CompletionCallback callback() {
    return [this](const fs::path&, const std::string&) {
      std::unique_lock<std::mutex> hold(lock);
      entered = true;
      cv.notify_all();
      cv.wait(hold, [&] { return open; });
    };
  }
  void wait_entered() {
    std::unique_lock<std::mutex> hold(lock);
    cv.wait_for(hold, 10s, [&] { return entered; });
  }
  void release() {
    std::lock_guard<std::mutex> hold(lock);
    open = true;
    cv.notify_all();
  }
};

class ImageLoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    set_paths(dir.path(), dir.path());
    ensure_dirs();
    src = dir / "watch" / "a.jpg";
    test::write_jpeg(src, 640, 480);
  }
  std::string log_text() { return test::read_file(dir / "orvante.log"); }

  TempDir dir;
  fs::path src;
  SettingsRecord cfg{DEFAULTS()};
};

TEST(PreviewBox, RoundsEachSideUpToMultiplesOf160) {
  struct Case {
    int w, h;
    SizePair box;
  } cases[] = {
      {0, 0, {160, 160}},     {-5, 1, {160, 160}},   {160, 160, {160, 160}}, {161, 100, {320, 160}},
      {800, 600, {800, 640}}, {801, 1, {960, 160}},  {900, 650, {960, 800}},
  };
  for (const Case& c : cases) EXPECT_EQ(preview_box(c.w, c.h), c.box) << c.w << "x" << c.h;
}

TEST_F(ImageLoaderTest, ThumbDefaultsTo200x160AndCallsBackWithTheRenditionPath) {
  ImageLoader loader(cfg);
  Calls calls;
  loader.request_thumb(src, {200, 160}, calls.callback());
  ASSERT_TRUE(eventually([&] { return calls.count() == 1; }));
  fs::path expected = paths().THUMB_DIR / (compute_hash(src, {200, 160}) + ".jpg");
  EXPECT_EQ(calls.at(0).first, src);
  EXPECT_EQ(calls.at(0).second, expected.string());
  QImage made(QString::fromStdString(expected.string()));
  EXPECT_EQ(made.size(), QSize(200, 150));

  // The default size is the same rendition.
  loader.request_thumb(src);
  loader.request_thumb(src, {200, 160}, calls.callback());
  ASSERT_TRUE(eventually([&] { return calls.count() == 2; }));
  EXPECT_EQ(calls.at(1).second, expected.string());
}

TEST_F(ImageLoaderTest, PreviewWithoutCallbackIsMadeAndFoundAgainWithoutDecoding) {
  ImageLoader loader(cfg);
  fs::path expected = paths().PREV_DIR / (compute_hash(src, {960, 800}) + ".jpg");
  loader.request_preview(src, 900, 650);
  ASSERT_TRUE(eventually([&] { return fs::exists(expected); }));
  ino_t first = inode_of(expected);

  Calls calls;
  loader.request_preview(src, 950, 700, calls.callback());  // same 960 x 800 box
  ASSERT_TRUE(eventually([&] { return calls.count() == 1; }));
  EXPECT_EQ(calls.at(0).second, expected.string());
  // A remade rendition would stand under a new inode (temporary file renamed in).
  EXPECT_EQ(inode_of(expected), first);
}

TEST_F(ImageLoaderTest, TwoSizesAreTwoFilesAndKindsLiveInTheirOwnFolders) {
  ImageLoader loader(cfg);
  auto a = loader._load_and_cache(src, {200, 160}, 50, paths().THUMB_DIR);
  auto b = loader._load_and_cache(src, {220, 160}, 50, paths().THUMB_DIR);
  auto c = loader._load_and_cache(src, {200, 160}, 85, paths().PREV_DIR);
  ASSERT_TRUE(a && b && c);
  EXPECT_NE(*a, *b);
  EXPECT_EQ(fs::path(*a).filename(), fs::path(*c).filename());
  EXPECT_EQ(fs::path(*a).parent_path(), paths().THUMB_DIR);
  EXPECT_EQ(fs::path(*c).parent_path(), paths().PREV_DIR);
  EXPECT_EQ(loader.thumb_cache.size(), 2u);
  EXPECT_EQ(loader.prev_cache.size(), 1u);
}

TEST_F(ImageLoaderTest, ADeletedRenditionIsMadeAgainAndARewrittenSourceGetsANewOne) {
  ImageLoader loader(cfg);
  auto first = loader._load_and_cache(src, {200, 160}, 50, paths().THUMB_DIR);
  ASSERT_TRUE(first);
  fs::remove(*first);
  auto again = loader._load_and_cache(src, {200, 160}, 50, paths().THUMB_DIR);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *first);
  EXPECT_TRUE(fs::exists(*again));

  // The instrument writes the picture anew (another size, a later time): the
  // old rendition no longer counts, from the map or from disk.
  ino_t before = inode_of(*again);
  test::write_jpeg(src, 320, 320, Qt::blue);
  test::shift_mtime(src, 5);
  auto rewritten = loader._load_and_cache(src, {200, 160}, 50, paths().THUMB_DIR);
  ASSERT_TRUE(rewritten);
  EXPECT_NE(inode_of(*rewritten), before);
  EXPECT_EQ(QImage(QString::fromStdString(*rewritten)).size(), QSize(160, 160));

  ImageLoader fresh(cfg);  // empty maps: found on disk, still current
  ino_t now = inode_of(*rewritten);
  EXPECT_EQ(fresh._load_and_cache(src, {200, 160}, 50, paths().THUMB_DIR), rewritten);
  EXPECT_EQ(inode_of(*rewritten), now);
}

TEST_F(ImageLoaderTest, AFailedRenditionLogsOneLineAndCallsNothing) {
  ImageLoader loader(cfg);
  fs::path missing = dir / "watch" / "gone.jpg";
  Calls calls;
  loader.request_thumb(missing, {200, 160}, calls.callback());
  loader.request_thumb(src, {200, 160}, calls.callback());  // runs after it
  ASSERT_TRUE(eventually([&] { return calls.count() == 1; }));
  EXPECT_EQ(calls.at(0).first, src);
  std::string text = log_text();
  std::string lead = "cache save error for " + missing.string() + ": ";
  ASSERT_NE(text.find(lead), std::string::npos) << text;
  EXPECT_EQ(text.find(lead), text.rfind(lead));
}

TEST_F(ImageLoaderTest, AFailingCallbackIsLoggedAndTheNextTaskRuns) {
  ImageLoader loader(cfg);
  Calls calls;
  loader.request_preview(src, 300, 300, [](const fs::path&, const std::string&) {
    throw std::runtime_error("callback broke");
  });
  loader.request_preview(src, 300, 300, calls.callback());
  ASSERT_TRUE(eventually([&] { return calls.count() == 1; }));
  EXPECT_NE(log_text().find("] worker error: callback broke"), std::string::npos) << log_text();
}

TEST_F(ImageLoaderTest, QualityIsReadWhenTheTaskStarts) {
  ImageLoader loader(cfg);
  Gate gate;
  fs::path other = dir / "watch" / "b.jpg";
  test::write_jpeg(other, 640, 480, Qt::green);
  loader.request_thumb(src, {200, 160}, gate.callback());
  gate.wait_entered();
  Calls calls;
  loader.request_thumb(other, {200, 160}, calls.callback());  // queued at quality 50
  cfg.set("JPEG_QUALITY_THUMB", 95);
  gate.release();
  ASSERT_TRUE(eventually([&] { return calls.count() == 1; }));

  // The encoder is deterministic: the same picture made at 95 is the same file.
  fs::path at95 = dir / "reference.jpg";
  std::string error;
  ASSERT_TRUE(make_rendition(other, {200, 160}, 95, at95, &error)) << error;
  EXPECT_EQ(test::read_file(calls.at(0).second), test::read_file(at95));
}

TEST_F(ImageLoaderTest, PreviewsAreCalledBackInRequestOrder) {
  ImageLoader loader(cfg);
  std::vector<fs::path> sources;
  for (int i = 0; i < 4; ++i) {
    sources.push_back(dir / "watch" / ("p" + std::to_string(i) + ".jpg"));
    test::write_jpeg(sources.back(), 400 + 100 * i, 300);
  }
  Calls calls;
  for (const fs::path& s : sources) loader.request_preview(s, 500, 400, calls.callback());
  ASSERT_TRUE(eventually([&] { return calls.count() == sources.size(); }));
  for (size_t i = 0; i < sources.size(); ++i) EXPECT_EQ(calls.at(i).first, sources[i]);
}

TEST_F(ImageLoaderTest, AfterStopNothingRunsAndIdleWorkersEndPromptly) {
  auto loader = std::make_unique<ImageLoader>(cfg);
  Gate gate;
  Calls calls;
  loader->request_preview(src, 300, 300, gate.callback());
  gate.wait_entered();
  loader->request_preview(src, 300, 300, calls.callback());  // queued behind the gate
  loader->stop();
  loader->request_thumb(src, {200, 160}, calls.callback());  // accepted, never run
  gate.release();
  auto start = std::chrono::steady_clock::now();
  loader->join();
  // The thumbnail worker was idle: it notices the flag well within its 0.2 s wait.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  EXPECT_EQ(calls.count(), 0u);
  EXPECT_EQ(loader->q_high.size(), 1u);  // the busy worker left its queue as it was
}

}  // namespace
}  // namespace orvante
