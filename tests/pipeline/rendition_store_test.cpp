#include "pipeline/rendition_store.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "pipeline/image_loader.hpp"
#include "pipeline/image_test_support.hpp"
#include "pipeline/loader_test_support.hpp"
#include "pipeline/one_source_fixture.hpp"
#include "pipeline/rendition.hpp"
#include "support/held_share.hpp"
#include "support/temp_dir.hpp"

namespace orvante {
namespace {

using test::Calls;
using test::eventually;
using test::Gate;

// The names of the files in a folder, in order.
std::set<std::string> names_in(const fs::path& folder) {
  const std::vector<std::string> names = test::names_in(folder);
  return {names.begin(), names.end()};
}

// prefix and i; appended, as GCC 12 warns falsely (-Wrestrict) in a Release
// build on a literal plus a temporary string.
std::string named(const char* prefix, int i) {
  std::string name(prefix);
  name += std::to_string(i);
  return name;
}

// Renditions as plain files of a given size: the store judges by bytes and use.
class RenditionStoreTest : public ::testing::Test {
 protected:
  fs::path add(RenditionStore& store, const std::string& name, const std::string& src, size_t bytes = 1000) {
    const fs::path dest = dir / "thumbs" / name;
    fs::create_directories(dest.parent_path());
    test::write_file(dest, std::string(bytes, 'x'));
    if (store.used(dest, src, bytes)) store.trim();
    return dest;
  }
  test::TempDir dir;
};

TEST_F(RenditionStoreTest, RemovesTheLeastRecentlyUsedBeyondTheBoundAndKeepsTheListed) {
  RenditionStore store(10 * 1000);
  store.keep_listed({"s0", "s1"});
  for (int i = 0; i < 30; ++i) {
    add(store, named("t", i), named("s", i));
    // Used again: the newest by its use.
    if (i == 20) add(store, "t5", "s5");
  }
  // A listed picture's rendition at another size is the newest of its kind:
  // the older one counts against the bound.
  add(store, "t0-wide", "s0");

  std::set<std::string> kept{"t1", "t0-wide", "t5"};
  for (int i = 21; i < 30; ++i) kept.insert(named("t", i));
  EXPECT_EQ(names_in(dir / "thumbs"), kept);
  EXPECT_EQ(store.count(), kept.size());
  EXPECT_EQ(store.bytes(), kept.size() * 1000);
}

TEST_F(RenditionStoreTest, APinnedRenditionStaysUntilItsPinGoes) {
  RenditionStore store(0);
  RenditionStore::Pin pin = store.pin(dir / "thumbs" / "a");
  const fs::path a = add(store, "a", "sa");
  const fs::path b = add(store, "b", "sb");
  EXPECT_TRUE(fs::exists(a));
  EXPECT_FALSE(fs::exists(b));
  // Moved, the pin still holds; dropped, it lets go.
  RenditionStore::Pin moved = std::move(pin);
  store.trim();
  EXPECT_TRUE(fs::exists(a));
  moved = RenditionStore::Pin();
  store.trim();
  EXPECT_FALSE(fs::exists(a));
  EXPECT_EQ(store.count(), 0u);
}

TEST_F(RenditionStoreTest, WorkersAndAListingAtOnceKeepTheBoundAndTheAccount) {
  RenditionStore store(20 * 1000);
  std::atomic<bool> done{false};
  std::vector<std::thread> workers;
  for (int w = 0; w < 4; ++w) {
    workers.emplace_back([&, w] {
      for (int i = 0; i < 200; ++i) {
        const std::string name = named("w", w) + named("-", i);
        const RenditionStore::Pin held = store.pin(dir / "thumbs" / name);
        const fs::path made = add(store, name, named("s", i % 30));
        // Never removed while held.
        EXPECT_TRUE(fs::exists(made)) << name;
      }
    });
  }
  std::thread lister([&] {
    for (int round = 0; !done.load(); ++round) store.keep_listed({named("s", round % 30)});
  });
  for (auto& t : workers) t.join();
  done = true;
  lister.join();
  store.keep_listed({});
  store.trim();
  EXPECT_LE(store.bytes(), 20u * 1000);
  EXPECT_EQ(names_in(dir / "thumbs").size(), store.count());
}

// The loader keeps its cache folders within the bound while it makes
// renditions, and never removes one that a worker is writing or reading.
class RenditionCacheBound : public test::OneSourceFixture {
 protected:
  fs::path source(int i) {
    fs::path p = dir / "watch" / named("p", i);
    p += ".jpg";
    test::write_jpeg(p, 64, 48);
    return p;
  }
  static fs::path thumb_of(const fs::path& src) { return paths().THUMB_DIR / (compute_hash(src, {200, 160}) + ".jpg"); }
};

TEST_F(RenditionCacheBound, ManyRenditionsBeyondTheBoundAreRemovedAndTheListedKept) {
  // Every rendition of the same picture takes as much as the first.
  std::uintmax_t one = 0;
  {
    ImageLoader probe(cfg);
    ASSERT_TRUE(probe._load_and_cache(source(0), {200, 160}, 50, RenditionKind::thumb));
    // The account counts whole blocks of 4 KiB.
    one = (fs::file_size(thumb_of(source(0))) + 4095) / 4096 * 4096;
    fs::remove(thumb_of(source(0)));
  }
  ImageLoader loader(cfg, 5 * one);
  std::vector<fs::path> sources;
  for (int i = 0; i < 40; ++i) sources.push_back(source(i));
  loader.keep_listed({sources[0], sources[1], sources[2]});
  for (const fs::path& s : sources) ASSERT_TRUE(loader._load_and_cache(s, {200, 160}, 50, RenditionKind::thumb));

  std::set<std::string> kept;
  for (int i : {0, 1, 2, 35, 36, 37, 38, 39}) kept.insert(thumb_of(sources[i]).filename().string());
  EXPECT_EQ(names_in(paths().THUMB_DIR), kept);

  // A removed one is made again when asked for.
  Calls calls;
  loader.request_thumb(sources[10], {200, 160}, calls.callback());
  ASSERT_TRUE(eventually([&] { return calls.count() == 1; }));
  EXPECT_TRUE(fs::exists(calls.at(0).second));
}

TEST_F(RenditionCacheBound, OneBeingReadByItsCallbackIsKept) {
  // Nothing unlisted may stay: only the pin holds a rendition.
  ImageLoader loader(cfg, 0);
  Gate gate;
  loader.request_thumb(src, {200, 160}, gate.callback());
  ASSERT_TRUE(gate.wait_entered());
  // Renditions made meanwhile trim the cache.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(loader._load_and_cache(source(i), {200, 160}, 50, RenditionKind::thumb));
  EXPECT_TRUE(fs::exists(thumb_of(src)));
  gate.release();
  // Once read, it may go like the others. The worker lets go of the pin a
  // moment after the callback returns, and only a new rendition trims: each
  // look makes another.
  int next = 3;
  EXPECT_TRUE(eventually([&] {
    (void)loader._load_and_cache(source(next++), {200, 160}, 50, RenditionKind::thumb);
    return !fs::exists(thumb_of(src));
  }));
}

TEST_F(RenditionCacheBound, OneBeingMadeAgainIsKeptWhileItsWorkerWrites) {
  ImageLoader loader(cfg, 0);
  const fs::path h = dir / "watch" / "h.jpg";
  test::write_jpeg(h, 64, 48);
  ASSERT_TRUE(loader._load_and_cache(h, {200, 160}, 50, RenditionKind::thumb));
  const uint64_t old = test::file_identity(thumb_of(h));
  // The instrument writes it anew: the worker makes it again.
  test::shift_mtime(h, 5);
  Calls calls;
  {
    test::HeldRendition held;
    loader.set_before_rendition_write(held.seam());
    loader.request_thumb(h, {200, 160}, calls.callback());
    ASSERT_TRUE(eventually([&] { return held.caught() == 1; }));
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(loader._load_and_cache(source(i), {200, 160}, 50, RenditionKind::thumb));
    EXPECT_EQ(test::file_identity(thumb_of(h)), old);
  }
  ASSERT_TRUE(eventually([&] { return calls.count() == 1; }));
  EXPECT_TRUE(fs::exists(calls.at(0).second));
  EXPECT_NE(test::file_identity(calls.at(0).second), old);
}

}  // namespace
}  // namespace orvante
