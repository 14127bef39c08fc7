#include <gtest/gtest.h>
#include <QImage>
#include <algorithm>
#include <atomic>
#include <map>
#include <random>
#include <thread>

#include "base/regular_file.hpp"
#include "pipeline/image_loader.hpp"
#include "pipeline/loader_test_support.hpp"
#include "pipeline/rendition.hpp"
#include "settings/app_paths.hpp"
#include "settings/config_store.hpp"
#include "settings/defaults.hpp"
#include "support/images.hpp"
#include "support/numbered_name.hpp"
#include "support/temp_dir.hpp"

namespace orvante {
namespace {

using test::Calls;
using test::eventually;
using test::Gate;
using test::TempDir;

// Pictures of many sizes and colours, so that two tiles never share a
// rendition by accident.
std::vector<fs::path> make_sources(const fs::path& folder, int n) {
  std::vector<fs::path> out;
  for (int i = 0; i < n; ++i) {
    out.push_back(folder / test::numbered_name("s", i, ".jpg"));
    test::write_jpeg(out.back(), 300 + 37 * i, 200 + 23 * (i % 7), QColor::fromHsv((i * 29) % 360, 200, 220));
  }
  return out;
}

// A picture of sensor noise: slow enough to decode that requests taken at the
// same moment overlap for certain.
// A rendition read as the program reads one: on Windows shared for a rename
// over it, which a reader that does not share it may meet halfway. Empty when
// it cannot be read.
std::string read_rendition_bytes(const fs::path& path) {
  try {
    const RegularFile file = open_regular_file_nonblocking(path);
    std::string bytes(static_cast<size_t>(file.size()), '\0');
    bytes.resize(file.read_at(0, bytes.data(), bytes.size()));
    return bytes;
  } catch (const std::exception&) {
    return {};
  }
}

void write_noise_jpeg(const fs::path& path, int w, int h) {
  QImage img(w, h, QImage::Format_RGB888);
  std::mt19937 engine(7);
  for (int y = 0; y < h; ++y) {
    uchar* row = img.scanLine(y);
    for (int x = 0; x < w * 3; ++x) row[x] = static_cast<uchar>(engine());
  }
  test::save_picture(path, img, 95);
}

class ThumbWorkersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    set_paths(dir.path(), dir.path());
    ensure_dirs();
  }
  void use_workers(int n) { cfg.set("THUMB_WORKERS", n); }
  std::string log_text() { return test::read_file(dir / "orvante.log"); }

  TempDir dir;
  SettingsRecord cfg{DEFAULTS()};
};

TEST_F(ThumbWorkersTest, AbsentKeyGivesOneThumbnailWorkerBesideThePreviewWorker) {
  ImageLoader loader(cfg);
  EXPECT_EQ(loader.thumb_workers(), 1);
  EXPECT_EQ(loader.workers(), 2);
  EXPECT_FALSE(cfg.get().contains("THUMB_WORKERS"));  // read, never written
}

TEST_F(ThumbWorkersTest, FourWorkersServeTheQueueAtOnce) {
  use_workers(4);
  ImageLoader loader(cfg);
  ASSERT_EQ(loader.thumb_workers(), std::min(4, static_cast<int>(std::thread::hardware_concurrency())));
  const int n = loader.thumb_workers();
  const std::vector<fs::path> sources = make_sources(dir / "watch", n);
  Gate gate;
  for (const fs::path& s : sources) loader.request_thumb(s, {200, 160}, gate.callback());
  // Each worker is held in its own callback at the same time.
  EXPECT_TRUE(gate.wait_entered(n));

  // The preview keeps its own worker and does not wait behind them.
  Calls preview;
  loader.request_preview(sources[0], 500, 400, preview.callback());
  EXPECT_TRUE(eventually([&] { return preview.count() == 1; }));
  gate.release();
}

TEST_F(ThumbWorkersTest, EveryTileGetsItsOwnThumbnailEqualToThatOfOneWorker) {
  const std::vector<fs::path> sources = make_sources(dir / "watch", 24);
  auto fill = [&](int workers) {
    use_workers(workers);
    fs::remove_all(paths().THUMB_DIR);
    ImageLoader loader(cfg);
    Calls calls;
    for (size_t i = 0; i < sources.size(); ++i)
      loader.request_thumb(sources[i], {200, 160}, calls.callback(), static_cast<int>(i));
    EXPECT_TRUE(eventually([&] { return calls.count() == sources.size(); })) << workers;
    std::map<fs::path, std::string> made;  // source -> rendition bytes
    for (size_t i = 0; i < calls.count(); ++i) {
      auto [src, path] = calls.at(i);
      EXPECT_EQ(path, (paths().THUMB_DIR / (compute_hash(src, {200, 160}) + ".jpg")).string());
      EXPECT_TRUE(made.emplace(src, test::read_file(path)).second) << "called back twice for " << src;
    }
    return made;
  };
  const auto one = fill(1);
  const auto four = fill(4);
  ASSERT_EQ(one.size(), sources.size());
  EXPECT_TRUE(one == four);
}

TEST_F(ThumbWorkersTest, OneRenditionRequestedByEveryWorkerAtOnceIsDecodedOnce) {
  use_workers(4);
  const fs::path src = dir / "watch" / "noise.jpg";
  write_noise_jpeg(src, 3000, 2000);
  ImageLoader loader(cfg);
  std::mutex lock;
  std::vector<uint64_t> seen;  // the rendition's inode in each callback
  auto record = [&](const fs::path&, const std::string& made) {
    std::lock_guard<std::mutex> hold(lock);
    seen.push_back(test::file_identity(made));
  };
  for (int i = 0; i < 4; ++i) loader.request_thumb(src, {200, 160}, record);
  ASSERT_TRUE(eventually([&] {
    std::lock_guard<std::mutex> hold(lock);
    return seen.size() == 4;
  }));
  // A second decode would have renamed a new file into place.
  const fs::path rendition = paths().THUMB_DIR / (compute_hash(src, {200, 160}) + ".jpg");
  for (uint64_t inode : seen) EXPECT_EQ(inode, test::file_identity(rendition));
}

// Several writers race on the same renditions, bypassing the loader's own
// guard against it; readers open each returned rendition at once. Run under
// ThreadSanitizer by the test script.
TEST_F(ThumbWorkersTest, WritersRacingOnOneRenditionNeverLeaveABrokenFile) {
  use_workers(4);
  const std::vector<fs::path> sources = make_sources(dir / "watch", 3);
  const SizePair sizes[] = {{200, 160}, {120, 160}};
  std::map<std::string, std::string> reference;  // rendition name -> bytes
  for (const fs::path& s : sources)
    for (SizePair size : sizes) {
      const fs::path out = dir / "reference.jpg";
      Status made = make_rendition(s, size, 50, out);
      ASSERT_TRUE(made.ok()) << made.error();
      reference[compute_hash(s, size) + ".jpg"] = test::read_file(out);
    }

  auto loader = std::make_unique<ImageLoader>(cfg);
  std::atomic<int> broken{0}, made{0};
  Calls workers_done;
  size_t requested = 0;
  for (int round = 0; round < 6; ++round) {
    // Stale renditions make every writer write: each round starts from none,
    // with the loader's workers idle.
    for (const auto& entry : fs::directory_iterator(paths().THUMB_DIR)) fs::remove(entry.path());
    std::vector<std::thread> writers;
    for (int w = 0; w < 6; ++w)
      writers.emplace_back([&, w] {
        for (size_t k = 0; k < sources.size() * 2; ++k) {
          const size_t pick = (k + w) % (sources.size() * 2);
          const fs::path& s = sources[pick / 2];
          const SizePair size = sizes[pick % 2];
          std::optional<std::string> path = loader->_load_and_cache(s, size, 50, RenditionKind::thumb);
          if (!path) {
            ++broken;
            continue;
          }
          ++made;
          if (read_rendition_bytes(*path) != reference.at(fs::path(*path).filename().string())) ++broken;
        }
      });
    // The loader's workers make the same renditions meanwhile.
    for (const fs::path& s : sources)
      for (SizePair size : sizes) {
        loader->request_thumb(s, size, workers_done.callback());
        ++requested;
      }
    for (auto& t : writers) t.join();
    ASSERT_TRUE(eventually([&] { return workers_done.count() == requested; })) << log_text();
  }
  loader.reset();
  EXPECT_EQ(broken.load(), 0) << log_text();
  EXPECT_EQ(made.load(), 6 * 6 * 6);
  for (size_t i = 0; i < workers_done.count(); ++i) {
    auto [src, path] = workers_done.at(i);
    EXPECT_TRUE(reference.count(fs::path(path).filename().string())) << path;
  }
  // Nothing half-written stays behind, and what stands is whole.
  for (const auto& entry : fs::directory_iterator(paths().THUMB_DIR)) {
    const std::string name = entry.path().filename().string();
    ASSERT_TRUE(reference.count(name)) << "left behind: " << name;
    EXPECT_EQ(test::read_file(entry.path()), reference.at(name)) << name;
  }
}

}  // namespace
}  // namespace orvante
