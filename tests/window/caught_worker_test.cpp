// Workers caught in a picture's file input (a share that stops answering, a
// FIFO put under a picture's name) hold that picture alone: the others'
// previews and thumbnails still come and the window closes at once. And
// worker steps that run after the window is gone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "pipeline/image_loader.hpp"
#include "pipeline/sharp_source.hpp"
#include "support/case_names.hpp"
#include "support/fifo_swap.hpp"
#include "support/held_share.hpp"
#include "support/seam_hold.hpp"
#include "window/view_fixture.hpp"

namespace orvante {
namespace {

using test::HeldRendition;
using test::ViewFixture;

// Holds the zoom's decode of a source named "h.jpg" between its header and
// its pixels, inside the preview's completion: a share that stops answering
// in the middle of a zoom.
struct HeldZoomDecode : test::SeamHold<fs::path> {
  HeldZoomDecode() : SeamHold([](const fs::path& src) { return src.filename() == "h.jpg"; }) {}
};

// Lets go of a caught worker after a bound, so that a test that fails does
// not hang the suite (the close itself waits on the UI thread).
class Bound {
 public:
  explicit Bound(std::function<void()> release)
      : thread_([this, release = std::move(release)] {
          std::unique_lock<std::mutex> hold(lock_);
          if (!done_cv_.wait_for(hold, std::chrono::seconds(20), [&] { return done_; })) release();
        }) {}
  ~Bound() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      done_ = true;
    }
    done_cv_.notify_all();
    thread_.join();
  }

 private:
  std::mutex lock_;
  std::condition_variable done_cv_;
  bool done_ = false;
  std::thread thread_;
};

// A worker caught in h.jpg: whether it is caught yet, and how to let it go
// (from any thread).
struct Catch {
  std::function<bool(ViewFixture&)> caught;
  std::function<void()> release;
};

struct Caught {
  const char* name;
  bool zoomed;  // h.jpg is caught in the zoom's decode, not in its renditions
  // Sets the catch on the window's parts.
  std::function<Catch(ViewFixture&)> install;
  bool needs_fifo = false;
};

void PrintTo(const Caught& c, std::ostream* os) { test::print_case(os, c.name, c.zoomed ? "zoomed" : "fitted"); }

class CaughtInASource : public ::testing::TestWithParam<Caught> {};

TEST_P(CaughtInASource, OtherPicturesGoOnAndTheWindowClosesAtOnce) {
  const Caught& c = GetParam();
#ifdef _WIN32
  if (c.needs_fifo) GTEST_SKIP() << test::kNoFifos;
#endif
  // Only the refreshes asked for here: a notification's would select the
  // newest anew and undo the zoom.
  ViewFixture v(2, Record{{"WATCH_NOTIFY", false}});
  const fs::path h = v.watch / "h.jpg";
  test::write_jpeg(h, 1600, 1200, Qt::darkGreen);
  fs::last_write_time(h, fs::file_time_type::clock::now() - std::chrono::seconds(300));
  v->preview().canvas()->setFixedSize(400, 300);
  const Catch installed = c.install(v);
  Bound bound(installed.release);
  ASSERT_TRUE(v.refresh(true));
  ASSERT_EQ(v->controller().files()[0], h);
  if (c.zoomed) {
    ASSERT_TRUE(v.wait_drawn());
    while (v->preview().zoom() < 2.0) v->preview().on_zoom(+1);
  }
  ASSERT_TRUE(ViewFixture::wait_for([&] { return installed.caught(v); }));

  // A new local picture: its preview and its thumbnail come.
  const fs::path fresh = v.add_picture();
  fs::last_write_time(fresh, fs::file_time_type::clock::now() - std::chrono::seconds(10));
  ASSERT_TRUE(v.refresh(true));
  ASSERT_EQ(v->controller().files()[0], fresh);
  const QColor colour = test::picture_colour(static_cast<int>(v.made.size()) - 1);
  EXPECT_TRUE(ViewFixture::wait_for(
      [&] {
        return v->preview().canvas()->has_item() && v->preview().settled() &&
               test::close_colour(v.drawn_colour(), colour);
      },
      15000));
  EXPECT_TRUE(ViewFixture::wait_for(
      [&] {
        auto tiles = v.tile_pictures();
        return !tiles.empty() && !tiles[0]->pixmap().isNull();
      },
      15000));

  QElapsedTimer closing;
  closing.start();
  delete v.harness->app.data();
  EXPECT_LT(closing.elapsed(), 2000);
  installed.release();
}

INSTANTIATE_TEST_SUITE_P(
    Holds, CaughtInASource,
    ::testing::Values(
        Caught{"ZoomDecodeHeld", true,
               [](ViewFixture& v) {
                 auto held = std::make_shared<HeldZoomDecode>();
                 v->preview().sharp_source().set_before_pixels(held->seam());
                 return Catch{[held](ViewFixture&) { return held->caught() > 0; }, [held] { held->set(false); }};
               }},
        Caught{"FifoSwappedUnderTheZoom", true,
               [](ViewFixture& v) {
                 auto swap = std::make_shared<test::FifoSwap>();
                 v->preview().sharp_source().set_before_pixels(swap->seam());
                 // The decode goes on from the file it opened: nothing is held.
                 return Catch{
                     [swap](ViewFixture& v) { return swap->swapped() && v->preview().sharp_source().decodes() > 0; },
                     [swap] { swap->release(); }};
               },
               true},
        Caught{"RenditionsHeld", false,
               [](ViewFixture& v) {
                 auto held = std::make_shared<HeldRendition>();
                 v->loader().set_before_rendition_write(held->seam());
                 return Catch{[held](ViewFixture&) { return held->caught() >= 2; }, [held] { held->set(false); }};
               }}),
    test::NamedAfterCase());

// Holds the read-ahead of "p2.jpg" as its task starts, before its
// wanted-test.
struct HeldReadAhead : test::SeamHold<fs::path> {
  HeldReadAhead() : SeamHold([](const fs::path& src) { return src.filename() == "p2.jpg"; }) {}
};

TEST(ReadAheadAfterClose, ATaskTakenBeforeTheCloseReadsNothingOfTheWindowAfterIt) {
  ViewFixture v(3);
  ASSERT_TRUE(v.wait_drawn());
  ASSERT_TRUE(v.drain_previews());
  HeldReadAhead held;
  v->loader().set_before_preview_wanted(held.seam());
  // Position 1 is p1.jpg; its neighbours p2.jpg and p0.jpg are read ahead.
  v->controller().select_index(1);
  ASSERT_TRUE(ViewFixture::wait_for([&] { return held.caught() == 1; }));
  delete v.harness->app.data();
  // The wanted-test runs now, on the worker, with the window gone: the
  // sanitizers see any read of it.
  held.set(false);
  EXPECT_TRUE(ViewFixture::wait_for([&] { return v.harness->loader_release.running() == 0; }));
}

}  // namespace
}  // namespace orvante
