// orvante-sim: a stand-in for the equipment beside the viewer. It writes
// pictures into a folder at a steady rate, atomically or in pieces, into
// date subfolders if asked, with broken files among them if asked.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>

#include <vips/vips8>

#include "broken_files.hpp"
#include "file_writer.hpp"
#include "make_ahead.hpp"
#include "picture_maker.hpp"
#include "sim_options.hpp"
#include "sim_system.hpp"

using namespace orvante_sim;
namespace fs = std::filesystem;

namespace {

std::atomic<bool> g_stop{false};
// A signal handler may only touch an atomic that takes no lock, so the build stops on a platform
// where this one would.
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void on_stop_signal(int) { g_stop.store(true); }

// What file number `seq` of the run is.
struct Planned {
  bool broken = false;
  PictureKind picture = PictureKind::jpeg;
  BrokenKind broken_kind = BrokenKind::truncated;
};

// The cycles run on the sequence number, so that a run started with
// --start-index carries on where an earlier one stopped.
Planned plan(const Options& o, long long seq) {
  const long long n = o.start_index + seq;
  Planned p;
  long long good = n;
  if (o.kind == Kind::broken) {
    p.broken = true;
    p.broken_kind = static_cast<BrokenKind>(n % kBrokenKinds);
    return p;
  }
  if (o.broken) {
    const long long cycle = o.broken_every + 1;
    // With broken_every = 4 the cycle is 5: files 4, 9 and 14 are broken, of kinds 0, 1 and 2.
    if ((n + 1) % cycle == 0) {
      p.broken = true;
      p.broken_kind = static_cast<BrokenKind>(((n + 1) / cycle - 1) % kBrokenKinds);
      return p;
    }
    // Counts the good files before this one, so that the mix below skips no kind where a broken
    // file stood: with a cycle of 5, n = 3 gives 3 and n = 5 gives 4.
    good = n - n / cycle;
  }
  switch (o.kind) {
    case Kind::png:
      p.picture = PictureKind::png_alpha;
      break;
    case Kind::bmp:
      p.picture = PictureKind::bmp;
      break;
    case Kind::mix:
      p.picture = static_cast<PictureKind>(good % 5);
      break;
    default:
      p.picture = PictureKind::jpeg;
      break;
  }
  return p;
}

Size size_for(const Options& o, PictureKind kind) {
  if (o.size) return *o.size;
  switch (kind) {
    case PictureKind::png_alpha:
      return {4000, 3000};
    case PictureKind::bmp:
      return {3000, 2000};
    default:
      return {6000, 4000};
  }
}

std::string make_file(const Options& o, const PictureMaker& maker, long long seq) {
  const Planned p = plan(o, seq);
  const long long number = o.start_index + seq;
  if (p.broken) return make_broken(p.broken_kind, maker, size_for(o, PictureKind::jpeg), number, o.quality);
  PictureRequest req;
  req.kind = p.picture;
  req.size = size_for(o, p.picture);
  req.number = number;
  req.quality = o.quality;
  // Turns on `seq`, not on the number, so a run begins with the first entry whatever --start-index
  // is. A broken file uses up its turn too.
  if (!o.solid.empty()) req.solid = o.solid[static_cast<std::size_t>(seq) % o.solid.size()];
  return maker.make(req);
}

// PREFIX-YYYYMMDD-HHMMSS-NNNN.EXT, local time of writing, so names sort.
std::string file_name(const Options& o, long long seq) {
  // Plans afresh instead of being told: plan() depends only on the options and `seq`, so the name
  // fits the bytes that a worker made earlier.
  const Planned p = plan(o, seq);
  const long long number = o.start_index + seq;
  char buf[128];
  if (p.broken) {
    std::snprintf(buf, sizeof buf, "broken-%s-%04lld.%s", broken_label(p.broken_kind), number,
                  broken_extension(p.broken_kind));
    return buf;
  }
  const std::tm tm = local_time(std::time(nullptr));
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
  // Only the part after the prefix goes through `buf`, so a long prefix is not cut off at its 128
  // bytes.
  std::snprintf(buf, sizeof buf, "-%s-%04lld.%s", stamp, number, extension_of(p.picture));
  return o.prefix + buf;
}

int run(const Options& o) {
  std::error_code ec;
  fs::create_directories(o.out_dir, ec);
  if (ec) {
    std::fprintf(stderr, "orvante-sim: cannot create %s: %s\n", path_text(o.out_dir).c_str(), ec.message().c_str());
    return 1;
  }
  // Declared before `ahead`, whose destructor joins the workers: they use `maker` through a
  // reference, so it must be destroyed after them.
  const PictureMaker maker;
  FileWriter writer(o, g_stop);
  MakeAhead ahead([&o, &maker](long long seq) { return make_file(o, maker, seq); }, o.jobs, o.jobs + 1, o.count,
                  g_stop);

  using clock = std::chrono::steady_clock;
  const auto period = std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(1.0 / o.rate));
  const auto bound = std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(o.seconds));
  const auto start = clock::now();
  long long written = 0, late = 0;
  for (long long seq = 0; o.count == 0 || seq < o.count; ++seq) {
    // Counted from the start and not from the file before, so one delay does not push back all
    // later files. At a rate of 2, file 6 is due after 3 s, and with a bound of 3 s it is the
    // first one not written.
    const auto due = start + period * seq;
    if (o.seconds > 0 && due - start >= bound) break;
    std::optional<std::string> bytes = ahead.take(seq);
    if (!bytes) break;
    if (!sleep_until(due, g_stop)) break;
    const auto now = clock::now();
    // Asked again, because waiting for the bytes may have run past the bound although the file was
    // due within it.
    if (o.seconds > 0 && now - start >= bound) break;
    // More than half a period behind counts as late, which at 2 files per second is over 250 ms.
    if (now > due + period / 2) ++late;
    const fs::path path = writer.folder_now() / file_name(o, seq);
    // A failed write does not end the run: the number is used up and the file is left out of the
    // count.
    if (writer.write(path, *bytes)) {
      writer.written(path);
      ++written;
    }
    if (g_stop.load()) break;
  }
  const double secs = std::chrono::duration<double>(clock::now() - start).count();
  std::fprintf(stderr, "orvante-sim: %lld files in %.1f s (%.2f per second), %lld late\n", written, secs,
               secs > 0 ? written / secs : 0.0, late);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::variant<Options, Info> parsed;
  try {
    parsed = parse_options(argc, argv);
  } catch (const UsageError& e) {
    std::fprintf(stderr, "orvante-sim: %s\n(see orvante-sim --help)\n", e.what());
    return 2;
  }
  if (const Info* info = std::get_if<Info>(&parsed)) {
    std::fputs(*info == Info::help ? usage_text() : version_text(), stdout);
    return 0;
  }
  const Options* opts = &std::get<Options>(parsed);
  if (VIPS_INIT(argv[0]) != 0) {
    std::fprintf(stderr, "orvante-sim: cannot start libvips: %s\n", vips_error_buffer());
    return 1;
  }
  // A cached operation would hand back an old picture for a new request.
  vips_cache_set_max(0);
  install_stop_handlers(on_stop_signal);
  // Stays 1 when run() throws.
  int rc = 1;
  try {
    rc = run(*opts);
  } catch (const vips::VError& e) {
    std::fprintf(stderr, "orvante-sim: image error: %s\n", e.what());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "orvante-sim: %s\n", e.what());
  }
  // Comes last, once run() has ended and its worker threads are joined.
  vips_shutdown();
  return rc;
}
