/*
 * Checks ImageLoader from the outside: requests go in by request_thumb, request_preview and
 * request_preview_if, or straight through _load_and_cache, and the results are judged by callback
 * arguments, cache files and log text. The loader answers on its own worker threads, so tests poll
 * with eventually() before they look at a result. Where order matters, a Gate callback holds a
 * worker inside a completion while more requests are queued behind it, and release() then lets the
 * queue drain. That a request stays silent is shown by queueing a good one behind it and waiting
 * for that. The box, worker count and quality rules are plain functions, checked from tables
 * without a loader.
 */
#include "pipeline/image_loader.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <QCoreApplication>
#include <QImage>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#endif

#include "pipeline/loader_test_support.hpp"
#include "pipeline/one_source_fixture.hpp"
#include "pipeline/rendition.hpp"
#include "settings/app_paths.hpp"
#include "settings/config_store.hpp"
#include "settings/defaults.hpp"
#include "support/images.hpp"
#include "support/numbered_name.hpp"
#include "support/temp_dir.hpp"

namespace orvante {
namespace {

using namespace std::chrono_literals;

using test::Calls;
using test::eventually;
using test::Gate;

using ImageLoaderTest = test::OneSourceFixture;

// Each side goes up to the next multiple of 160 by itself, and an exact multiple stays: 800 is 5 x
// 160 and is kept, 801 becomes 960. A side of zero or less still gets one whole step, so the box
// is not empty.
TEST(PreviewBox, RoundsEachSideUpToMultiplesOf160) {
  struct Case {
    int w, h;
    SizePair box;
  } cases[] = {
      {0, 0, {160, 160}},     {-5, 1, {160, 160}},  {160, 160, {160, 160}}, {161, 100, {320, 160}},
      {800, 600, {800, 640}}, {801, 1, {960, 160}}, {900, 650, {960, 800}},
  };
  for (const Case& c : cases) EXPECT_EQ(preview_box(c.w, c.h), c.box) << c.w << "x" << c.h;
}

TEST_F(ImageLoaderTest, ThumbDefaultsTo200x160AndCallsBackWithTheRenditionPath) {
  ImageLoader loader(cfg);
  Calls calls;
  loader.request_thumb(src, {200, 160}, calls.callback());
  ASSERT_TRUE(eventually([&] { return calls.count() == 1; }));
  // The file name follows from the source and the box alone, so the test can work out the path
  // without asking the loader.
  fs::path expected = paths().THUMB_DIR / (compute_hash(src, {200, 160}) + ".jpg");
  EXPECT_EQ(calls.at(0).first, src);
  EXPECT_EQ(calls.at(0).second, expected.string());
  QImage made(QString::fromStdString(expected.string()));
  // The picture is fitted inside the box with its shape kept, so the file is 200 x 150 and not the
  // full 200 x 160 asked for.
  EXPECT_EQ(made.size(), QSize(200, 150));

  // The default size is the same rendition.
  loader.request_thumb(src);
  // The request above has no callback and gives nothing to wait for; this one behind it brings the
  // count to 2.
  loader.request_thumb(src, {200, 160}, calls.callback());
  ASSERT_TRUE(eventually([&] { return calls.count() == 2; }));
  EXPECT_EQ(calls.at(1).second, expected.string());
}

TEST_F(ImageLoaderTest, PreviewWithoutCallbackIsMadeAndFoundAgainWithoutDecoding) {
  ImageLoader loader(cfg);
  // 900 x 650 is made for the box 960 x 800: 900 lies between 5 and 6 steps of 160, 650 between 4
  // and 5, and both go up.
  fs::path expected = paths().PREV_DIR / (compute_hash(src, {960, 800}) + ".jpg");
  loader.request_preview(src, 900, 650);
  // Without a callback, the file's appearance under its final name is the sign that the work is
  // done.
  ASSERT_TRUE(eventually([&] { return fs::exists(expected); }));
  uint64_t first = test::file_identity(expected);

  Calls calls;
  loader.request_preview(src, 950, 700, calls.callback());  // same 960 x 800 box
  ASSERT_TRUE(eventually([&] { return calls.count() == 1; }));
  EXPECT_EQ(calls.at(0).second, expected.string());
  // A remade rendition would stand under a new inode (temporary file renamed in).
  EXPECT_EQ(test::file_identity(expected), first);
}

TEST_F(ImageLoaderTest, TwoSizesAreTwoFilesAndKindsLiveInTheirOwnFolders) {
  ImageLoader loader(cfg);
  // _load_and_cache does the work on the calling thread and returns the path, or nothing on
  // failure, so no waiting is needed here.
  auto a = loader._load_and_cache(src, {200, 160}, 50, RenditionKind::thumb);
  auto b = loader._load_and_cache(src, {220, 160}, 50, RenditionKind::thumb);
  auto c = loader._load_and_cache(src, {200, 160}, 85, RenditionKind::preview);
  ASSERT_TRUE(a && b && c);
  EXPECT_NE(*a, *b);
  // Neither quality (50 against 85) nor kind enters the file name. The folder alone keeps a
  // thumbnail and a preview of the same size from overwriting each other.
  EXPECT_EQ(fs::path(*a).filename(), fs::path(*c).filename());
  EXPECT_EQ(fs::path(*a).parent_path(), paths().THUMB_DIR);
  EXPECT_EQ(fs::path(*c).parent_path(), paths().PREV_DIR);
  auto files_in = [](const fs::path& folder) {
    return std::distance(fs::directory_iterator(folder), fs::directory_iterator());
  };
  // Every directory entry counts, so this also shows that no temporary file is left beside the
  // finished ones.
  EXPECT_EQ(files_in(paths().THUMB_DIR), 2);
  EXPECT_EQ(files_in(paths().PREV_DIR), 1);
}

TEST_F(ImageLoaderTest, ADeletedRenditionIsMadeAgainAndARewrittenSourceGetsANewOne) {
  ImageLoader loader(cfg);
  auto first = loader._load_and_cache(src, {200, 160}, 50, RenditionKind::thumb);
  ASSERT_TRUE(first);
  // The loader still remembers this path from the first call, so it has to notice that the file
  // behind it is gone.
  fs::remove(*first);
  auto again = loader._load_and_cache(src, {200, 160}, 50, RenditionKind::thumb);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *first);
  EXPECT_TRUE(fs::exists(*again));

  // The instrument writes the picture anew (another size, a later time): the
  // old rendition no longer counts, from the map or from disk.
  uint64_t before = test::file_identity(*again);
  test::write_jpeg(src, 320, 320, Qt::blue);
  test::shift_mtime(src, 5);
  auto rewritten = loader._load_and_cache(src, {200, 160}, 50, RenditionKind::thumb);
  ASSERT_TRUE(rewritten);
  EXPECT_NE(test::file_identity(*rewritten), before);
  // The new source is square, so the height of 160 limits both sides. The old picture would have
  // given 200 x 150, which proves that the new pixels were used.
  EXPECT_EQ(QImage(QString::fromStdString(*rewritten)).size(), QSize(160, 160));

  ImageLoader fresh(cfg);  // empty maps: found on disk, still current
  uint64_t now = test::file_identity(*rewritten);
  // The same path alone would not show a cache hit, since a remade file could get that name too;
  // the identity check below settles it.
  EXPECT_EQ(fresh._load_and_cache(src, {200, 160}, 50, RenditionKind::thumb), rewritten);
  EXPECT_EQ(test::file_identity(*rewritten), now);
}

TEST_F(ImageLoaderTest, AFailedRenditionLogsOneLineAndCallsNothing) {
  ImageLoader loader(cfg);
  fs::path missing = dir / "watch" / "gone.jpg";
  Calls calls;
  loader.request_thumb(missing, {200, 160}, calls.callback());
  loader.request_thumb(src, {200, 160}, calls.callback());  // runs after it
  ASSERT_TRUE(eventually([&] { return calls.count() == 1; }));
  // The good request was queued second on the same thumbnail worker, so finding it as the first
  // call shows that the missing picture made none.
  EXPECT_EQ(calls.at(0).first, src);
  std::string text = log_text();
  std::string lead = "cache save error for " + missing.string() + ": ";
  ASSERT_NE(text.find(lead), std::string::npos) << text;
  // First and last occurrence are the same place, so the line was logged exactly once.
  EXPECT_EQ(text.find(lead), text.rfind(lead));
}

TEST_F(ImageLoaderTest, AFailingCallbackIsLoggedAndTheNextTaskRuns) {
  ImageLoader loader(cfg);
  Calls calls;
  loader.request_preview(src, 300, 300,
                         [](const fs::path&, const std::string&) { throw std::runtime_error("callback broke"); });
  // Runs on the preview worker that has just met the exception. Had it escaped the thread, the
  // whole process would have ended.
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
  // The worker must be inside the gate before the next request, or that one could start before the
  // setting is changed.
  gate.wait_entered();
  Calls calls;
  loader.request_thumb(other, {200, 160}, calls.callback());  // queued at quality 50
  // Set while the request is still queued and before the release, so a quality of 95 can only come
  // from a read at the start of the task.
  cfg.set("JPEG_QUALITY_THUMB", 95);
  gate.release();
  ASSERT_TRUE(eventually([&] { return calls.count() == 1; }));

  // The encoder is deterministic: the same picture made at 95 is the same file.
  fs::path at95 = dir / "reference.jpg";
  Status made = make_rendition(other, {200, 160}, 95, at95);
  ASSERT_TRUE(made.ok()) << made.error();
  EXPECT_EQ(test::read_file(calls.at(0).second), test::read_file(at95));
}

// Every worker of the loader held inside a completion: the preview worker by
// a preview, each thumbnail worker by a tile of its own size.
void hold_every_worker(ImageLoader& loader, const fs::path& src, Gate& gate) {
  loader.request_preview(src, 300, 300, gate.callback());
  // Widths 100, 101 and so on make each tile a rendition of its own.
  for (int w = 0; w < loader.thumb_workers(); ++w) loader.request_thumb(src, {100 + w, 80}, gate.callback());
  // Waits for the preview worker and all thumbnail workers together; one still free would take
  // work that the caller means to leave queued. ASSERT_TRUE needs a function that returns void, as
  // this one does.
  ASSERT_TRUE(gate.wait_entered(loader.workers()));
}

// With every worker busy and tiles and a read-ahead queued, the shown
// picture's preview asked for last is the preview worker's first work once
// it is free: before the read-ahead. The tiles go on beside it.
TEST_F(ImageLoaderTest, TheShownPreviewRunsBeforeEverythingQueued) {
  ImageLoader loader(cfg);
  std::vector<fs::path> sources;
  for (int i = 0; i < 4; ++i) {
    sources.push_back(dir / "watch" / test::numbered_name("p", i, ".jpg"));
    test::write_jpeg(sources.back(), 400 + 100 * i, 300);
  }
  Gate gate;
  hold_every_worker(loader, src, gate);

  std::mutex lock;
  std::vector<std::string> order;
  // Called on worker threads while the test thread reads the list, hence the lock here and around
  // each read of order.
  auto note = [&](const std::string& what) {
    std::lock_guard<std::mutex> hold(lock);
    order.push_back(what);
  };
  Calls tiles;
  for (int i = 1; i < 4; ++i) loader.request_thumb(sources[i], {200, 160}, tiles.callback(), i - 1);
  // The read-ahead has no completion callback; its condition, asked when its turn comes, records
  // it instead. The comma expression makes the note and then yields true, so the work goes ahead.
  loader.request_preview_if(
      sources[1], 500, 400, {}, [&] { return note("read-ahead"), true; }, {}, 0, PreviewFor::read_ahead);
  loader.request_preview_if(sources[0], 500, 400, [&](const fs::path&, const std::string&) { note("shown"); }, {});
  // Three tiles, the read-ahead and the shown preview. Requests already held inside the gate no
  // longer count as queued.
  EXPECT_EQ(loader.queued(), 5u);
  gate.release();
  ASSERT_TRUE(eventually([&] {
    std::lock_guard<std::mutex> hold(lock);
    return order.size() == 2;
  }));
  {
    std::lock_guard<std::mutex> hold(lock);
    EXPECT_EQ(order, (std::vector<std::string>{"shown", "read-ahead"}));
  }
  // Tiles run on the thumbnail workers, so their order against the previews is open and they are
  // waited for separately.
  EXPECT_TRUE(eventually([&] { return tiles.count() == 3; }));
}

TEST_F(ImageLoaderTest, AfterStopNothingQueuedRunsAndIdleWorkersEndPromptly) {
  auto loader = std::make_unique<ImageLoader>(cfg);
  Gate gate;
  Calls calls;
  hold_every_worker(*loader, src, gate);
  loader->request_preview(src, 400, 400, calls.callback());  // queued behind the busy workers
  // Stopped while every worker is still held, so each one finds the stop as soon as it leaves its
  // callback and before it can take queued work.
  loader->stop();
  loader->request_thumb(src, {200, 160}, calls.callback());  // after the stop: never run
  gate.release();
  auto start = std::chrono::steady_clock::now();
  loader->join();
  // The workers wait without a deadline: the stop itself wakes them.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  EXPECT_EQ(calls.count(), 0u);
  // A count of 1 also shows that the thumbnail requested after stop() was not even queued.
  EXPECT_EQ(loader->queued(), 1u);  // the queued preview dropped unrun, not taken
}

// The setting is cut to a whole number and held between 1 and the cores: 2.7 gives 2, and 100 on 8
// cores gives 8. With cores given as 0 (unknown), even a setting of 4 gives 1.
TEST(ThumbWorkerCount, AbsentOrUnreadableIsOneAndAtMostTheCores) {
  struct Case {
    const char* what;
    Record value;
    unsigned cores;
    int workers;
  } cases[] = {
      {"absent", Record(), 8, 1},      {"four", 4, 8, 4},         {"the cores", 8, 8, 8},
      {"beyond the cores", 100, 8, 8}, {"zero", 0, 8, 1},         {"negative", -3, 8, 1},
      {"text of a number", "3", 8, 3}, {"fraction", 2.7, 8, 2},   {"not a number", "many", 8, 1},
      {"cores unknown", 4, 0, 1},      {"huge", 1 << 30, 15, 15},
  };
  for (const Case& c : cases) EXPECT_EQ(thumb_worker_count(c.value, c.cores), c.workers) << c.what;
}

// Numbers are held to 1..100, so 0 gives 1 and 101 gives 100. A value that is no number falls back
// to the default of its key, 50 for thumbnails and 85 for previews.
TEST(JpegQuality, HeldToTheEncodersRange) {
  struct Case {
    Record value;
    const char* key;
    int quality;
  } cases[] = {
      {50, "JPEG_QUALITY_THUMB", 50},         {0, "JPEG_QUALITY_THUMB", 1},      {-7, "JPEG_QUALITY_PREVIEW", 1},
      {101, "JPEG_QUALITY_PREVIEW", 100},     {5000, "JPEG_QUALITY_THUMB", 100}, {"x", "JPEG_QUALITY_THUMB", 50},
      {Record(), "JPEG_QUALITY_PREVIEW", 85},
  };
  for (const Case& c : cases) EXPECT_EQ(jpeg_quality(c.value, c.key), c.quality) << c.value.dump() << " " << c.key;
}

TEST_F(ImageLoaderTest, AQualityOutsideTheRangeIsUsedAtItsBoundAndKeptInTheRecord) {
  struct Case {
    int written, used;
  } cases[] = {{1000, 100}, {0, 1}, {-20, 1}};
  ImageLoader loader(cfg);
  for (const Case& c : cases) {
    cfg.set("JPEG_QUALITY_THUMB", c.written);
    // A new source for each case, so that no rendition made at an earlier quality can be found in
    // the cache.
    fs::path other = dir / "watch" / test::numbered_name("q", c.written, ".jpg");
    test::write_jpeg(other, 640, 480, Qt::green);
    Calls calls;
    loader.request_thumb(other, {200, 160}, calls.callback());
    ASSERT_TRUE(eventually([&] { return calls.count() == 1; })) << c.written;

    fs::path reference = dir / "reference.jpg";
    Status made = make_rendition(other, {200, 160}, c.used, reference);
    ASSERT_TRUE(made.ok()) << made.error();
    // Equal bytes show the quality really used: 1000 was encoded as 100, 0 and -20 as 1.
    EXPECT_EQ(test::read_file(calls.at(0).second), test::read_file(reference)) << c.written;
    // The bound applies where the value is used; the setting itself keeps what was written.
    EXPECT_EQ(cfg.value("JPEG_QUALITY_THUMB"), Record(c.written));
  }
}

// A broken picture stays in the list and is requested at every refresh.
class BrokenPictureRequestedAgain : public ImageLoaderTest {
 protected:
  // Requests broken's rendition of the kind, then a good one behind it on
  // the same queue, and waits for the good one: the broken request is done.
  void request_and_settle(ImageLoader& loader, RenditionKind kind) {
    Calls calls;
    if (kind == RenditionKind::thumb) {
      loader.request_thumb(broken, {200, 160}, calls.callback());
      loader.request_thumb(src, {200, 160}, calls.callback());
    } else {
      loader.request_preview(broken, 500, 400, calls.callback());
      loader.request_preview(src, 500, 400, calls.callback());
    }
    // Waits for one or more, so that an unwanted call for the broken picture shows up as a wrong
    // count below and not as a timeout.
    ASSERT_TRUE(eventually([&] { return calls.count() >= 1; }));
    EXPECT_EQ(calls.count(), 1u);
    EXPECT_EQ(calls.at(0).first, src);
  }
  size_t failures_logged() {
    const std::string text = log_text(), lead = "cache save error for " + broken.string() + ": ";
    size_t n = 0;
    // Counts each place where the lead occurs; the search goes on one character past the last hit,
    // or it would find the same one forever.
    for (size_t at = text.find(lead); at != std::string::npos; at = text.find(lead, at + 1)) ++n;
    return n;
  }
  // Only the path is set here; a test that needs the file writes it. dir belongs to the base
  // fixture and so exists before this initialiser runs.
  fs::path broken = dir / "watch" / "broken.jpg";
};

TEST_F(BrokenPictureRequestedAgain, IsLoggedOnceUntilTheFileChanges) {
  for (RenditionKind kind : {RenditionKind::thumb, RenditionKind::preview}) {
    // Log and loader both start anew for each kind, so the counts below begin at zero and no
    // failure is remembered from the round before.
    fs::remove(dir / "orvante.log");
    ImageLoader loader(cfg);
    test::write_file(broken, "no picture in here");
    request_and_settle(loader, kind);
    request_and_settle(loader, kind);
    EXPECT_EQ(failures_logged(), 1u);

    // Written anew, still broken: tried (and logged) once more.
    test::write_file(broken, "still no picture, and longer");
    request_and_settle(loader, kind);
    request_and_settle(loader, kind);
    EXPECT_EQ(failures_logged(), 2u);

    // Completed at last: made.
    test::write_jpeg(broken, 300, 200);
    test::shift_mtime(broken, 3);
    Calls calls;
    if (kind == RenditionKind::thumb)
      loader.request_thumb(broken, {200, 160}, calls.callback());
    else
      loader.request_preview(broken, 500, 400, calls.callback());
    ASSERT_TRUE(eventually([&] { return calls.count() == 1; }));
    // Still the two earlier failures: the completed picture added none.
    EXPECT_EQ(failures_logged(), 2u);
  }
}

// Tried as thumbnail and as preview (their sizes may decide), each request
// told the reason, also one whose failure is remembered; one log line.
TEST_F(BrokenPictureRequestedAgain, OfOneKindIsStillTriedForTheOtherAndLoggedOnce) {
  ImageLoader loader(cfg);
  test::write_file(broken, "no picture in here");
  Calls failed, made;
  for (int round = 0; round < 2; ++round) {
    // The failure callback comes after the position, so a position has to be passed;
    // kAfterEveryTile puts these requests behind the placed tiles.
    loader.request_thumb(broken, {200, 160}, made.callback(), ImageLoader::kAfterEveryTile, failed.callback());
    loader.request_preview_if(broken, 500, 400, made.callback(), {}, failed.callback());
  }
  // Two rounds of two kinds make four reports, including those of the second round, whose failures
  // are already remembered.
  ASSERT_TRUE(eventually([&] { return failed.count() == 4; }));
  EXPECT_EQ(made.count(), 0u);
  // Thumbnail and preview fail on different workers, in no fixed order; all four entries are
  // alike, so the check does not depend on it.
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(failed.at(i).first, broken);
    EXPECT_EQ(failed.at(i).second, "not a BMP, JPEG or PNG file");
  }
  EXPECT_EQ(failures_logged(), 1u);
}

// An instrument that keeps its picture open without sharing: the rendition
// fails while it is held, and a later request (the next refresh) makes it
// once it is let go, not the next run.
TEST_F(BrokenPictureRequestedAgain, ASourceHeldWithoutSharingIsMadeOnceItIsLetGo) {
#ifndef _WIN32
  GTEST_SKIP() << "only Windows lets a program hold a file without sharing it";
#else
  // A share mode of 0 makes every other attempt to open the file fail until this handle is closed.
  HANDLE held = ::CreateFileW(src.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  ImageLoader loader(cfg);
  Calls made, failed;
  for (int round = 0; round < 2; ++round) {
    loader.request_thumb(src, {200, 160}, made.callback(), ImageLoader::kAfterEveryTile, failed.callback());
    ASSERT_TRUE(eventually([&] { return failed.count() == static_cast<size_t>(round + 1); }));
  }
  EXPECT_EQ(failed.at(0).second, "the file is in use by another program");
  EXPECT_EQ(made.count(), 0u);
  ::CloseHandle(held);
  // The file itself has not changed since the failures. That it is made now shows that a sharing
  // failure is not remembered against the picture as a broken one is.
  loader.request_thumb(src, {200, 160}, made.callback(), ImageLoader::kAfterEveryTile, failed.callback());
  ASSERT_TRUE(eventually([&] { return made.count() == 1; }));
  EXPECT_EQ(failed.count(), 2u);
#endif
}

TEST_F(ImageLoaderTest, ACacheThatCannotBeWrittenIsNotHeldAgainstThePicture) {
  ImageLoader loader(cfg);
  // A plain file in place of the folder makes the write fail even for a user with full rights,
  // whom a read-only folder might not stop.
  fs::remove_all(paths().THUMB_DIR);
  test::write_file(paths().THUMB_DIR, "a file where the folder belongs");
  EXPECT_FALSE(loader._load_and_cache(src, {200, 160}, 50, RenditionKind::thumb));
  const std::string lead = "cache save error for " + src.string() + ": ";
  EXPECT_NE(log_text().find(lead), std::string::npos) << log_text();

  fs::remove(paths().THUMB_DIR);
  // The source is unchanged, so a failure remembered against it would give nothing here. The
  // folder is missing as well, and the loader creates it.
  auto made = loader._load_and_cache(src, {200, 160}, 50, RenditionKind::thumb);
  ASSERT_TRUE(made);
  EXPECT_TRUE(fs::is_regular_file(*made));
}

TEST_F(ImageLoaderTest, ThumbnailsOfTheTopTilesAreServedFirst) {
  ImageLoader loader(cfg);
  Gate gate;
  loader.request_thumb(src, {200, 160}, gate.callback());
  // With a single thumbnail worker held, all six requests are queued before one is taken, and they
  // complete in the order they are served.
  ASSERT_TRUE(gate.wait_entered());
  // Queued while the one worker is held: a request that names no position,
  // an older list's lower tiles, then a newer list from its top.
  struct Request {
    const char* name;
    std::optional<int> position;
  } requests[] = {{"plain", std::nullopt}, {"old7", 7}, {"old8", 8}, {"new0", 0}, {"new1", 1}, {"new7", 7}};
  std::vector<fs::path> sources;
  Calls calls;
  for (const Request& r : requests) {
    sources.push_back(dir / "watch" / (std::string(r.name) + ".jpg"));
    test::write_jpeg(sources.back(), 320, 240);
    if (r.position)
      loader.request_thumb(sources.back(), {200, 160}, calls.callback(), *r.position);
    else
      loader.request_thumb(sources.back(), {200, 160}, calls.callback());
  }
  gate.release();
  ASSERT_TRUE(eventually([&] { return calls.count() == sources.size(); }));
  // Lowest position first, and equal positions in order of arrival: old7 was queued before new7
  // and precedes it, and both precede old8. The plain request came first but has no position, so
  // it goes last.
  const char* expected[] = {"new0", "new1", "old7", "new7", "old8", "plain"};
  for (size_t i = 0; i < sources.size(); ++i) EXPECT_EQ(calls.at(i).first.stem().string(), expected[i]) << i;
}

}  // namespace
}  // namespace orvante
