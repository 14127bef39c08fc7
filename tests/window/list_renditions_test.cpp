/*
 * Fills the thumbnail cache through a list showing three pictures, then through direct loader
 * calls for three others, and checks on disk which cached files survive.
 */
#include <gtest/gtest.h>
#include <QFrame>

#include <filesystem>
#include <vector>

#include "pipeline/image_loader.hpp"
#include "pipeline/rendition.hpp"
#include "settings/app_paths.hpp"
#include "settings/config_store.hpp"
#include "settings/defaults.hpp"
#include "support/images.hpp"
#include "support/temp_dir.hpp"
#include "window/thumb_tile.hpp"
#include "window/thumbnail_list.hpp"
#include "window/view_fixture.hpp"

namespace orvante {
namespace {

namespace fs = std::filesystem;

// The list tells the loader what it shows: those thumbnails stay in the
// cache however little room the bound leaves the others.
TEST(ListRenditions, TheListedThumbnailsStayWhenOthersAreRemoved) {
  test::TempDir dir;
  set_paths(dir.path(), dir.path());
  ensure_dirs();
  std::vector<fs::path> listed, others;
  // p0 to p2 go to the list, p3 to p5 are only cached.
  for (int i = 0; i < 6; ++i) {
    fs::path p = dir / "watch" / "p";
    p += std::to_string(i) + ".jpg";
    test::write_jpeg(p, 64, 48);
    (i < 3 ? listed : others).push_back(p);
  }
  // The box is part of the hash, so 200 x 160 here must match the width given to the list and the
  // box given to the loader below.
  auto thumb = [](const fs::path& src) { return paths().THUMB_DIR / (compute_hash(src, {200, 160}) + ".jpg"); };

  SettingsRecord cfg{DEFAULTS()};
  QFrame pane;
  ImageLoader loader(cfg, 0);
  {
    ThumbnailList list(&pane, cfg.get(), false, loader,
                       {[](bool) {}, [](int) {}, [](const ThumbTile&, const fs::path&) {}});
    std::vector<TileFacts> facts;
    for (const fs::path& p : listed) facts.push_back(tile_facts(p, 200));
    list.show_files(listed, facts, 200);
    // The listed thumbnails must be on disk first, so that one absent later was removed and not
    // merely late.
    ASSERT_TRUE(test::ViewFixture::wait_for(
        [&] { return fs::exists(thumb(listed[0])) && fs::exists(thumb(listed[1])) && fs::exists(thumb(listed[2])); }));
    for (const fs::path& p : others) ASSERT_TRUE(loader._load_and_cache(p, {200, 160}, 50, RenditionKind::thumb));
    for (const fs::path& p : listed) EXPECT_TRUE(fs::exists(thumb(p))) << p;
    // Shows that removal took place; without it the test would pass with nothing removed.
    EXPECT_FALSE(fs::exists(thumb(others[0])));
    // The list is destroyed before the loader, so work stops and callbacks finish while it still
    // exists.
    loader.stop();
    loader.wait_callbacks();
  }
}

}  // namespace
}  // namespace orvante
