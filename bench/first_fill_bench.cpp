// The first fill of the thumbnail column: every thumbnail of a list of new
// 6000 x 4000 JPEGs made from nothing, by the loader with a given number of
// thumbnail workers, beside vipsthumbnail run over the same files by
// `xargs -P` with as many processes. Ends with each ratio ours / peer.
//
//   first_fill_bench [benchmark options]
//
// The pictures are made once by orvante-sim into ORVANTE_FILL_DATA (default
// $TMPDIR/orvante-first-fill), ORVANTE_FILL_COUNT of them (default 100); the
// simulator is looked for beside this program's build tree (ORVANTE_SIM
// names another).
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>
#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "pipeline/image_loader.hpp"
#include "pipeline/rendition.hpp"
#include "ratio_reporter.hpp"
#include "settings/app_paths.hpp"
#include "settings/config_store.hpp"
#include "settings/defaults.hpp"

namespace fs = std::filesystem;
using orvante::SizePair;

namespace {

std::string env_or(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);  // NOLINT(concurrency-mt-unsafe): read before any worker starts
  return v && *v ? std::string(v) : fallback;
}

fs::path program_dir;

struct Inputs {
  fs::path folder;
  std::vector<fs::path> files;  // newest first, as the scan gives them
};

const Inputs& inputs() {
  static const Inputs made = [] {
    Inputs in;
    in.folder = env_or("ORVANTE_FILL_DATA", (fs::temp_directory_path() / "orvante-first-fill").string());
    const int count = std::stoi(env_or("ORVANTE_FILL_COUNT", "100"));
    auto listed = [&] {
      std::vector<fs::path> out;
      std::error_code ec;
      for (const auto& e : fs::directory_iterator(in.folder, ec))
        if (e.path().extension() == ".jpg") out.push_back(e.path());
      return out;
    };
    std::vector<fs::path> files = listed();
    if (static_cast<int>(files.size()) < count) {
      fs::remove_all(in.folder);
      const std::string sim = env_or("ORVANTE_SIM", (program_dir / ".." / "orvante-sim").string());
      const std::string cmd = "'" + sim + "' --out '" + in.folder.string() + "' --count " + std::to_string(count) +
                              " --rate 1000 --jobs 8 --kind jpeg --size 6000x4000 > /dev/null";
      std::fprintf(stderr, "making %d pictures of 6000 x 4000 in %s ...\n", count, in.folder.c_str());
      if (std::system(cmd.c_str()) != 0) {  // NOLINT(concurrency-mt-unsafe,cert-env33-c): our own tool
        std::fprintf(stderr, "cannot run %s\n", sim.c_str());
        std::exit(1);  // NOLINT(concurrency-mt-unsafe)
      }
      files = listed();
    }
    std::sort(files.rbegin(), files.rend());  // names carry the time: newest first
    files.resize(std::min<size_t>(files.size(), static_cast<size_t>(count)));
    in.files = files;
    return in;
  }();
  return made;
}

// A working folder of the loader's own, its cache emptied before each fill.
fs::path work_dir() {
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("orvante-first-fill-work-" + std::to_string(::getpid()));
    fs::create_directories(d);
    orvante::set_paths(d, d);
    orvante::ensure_dirs();
    return d;
  }();
  return dir;
}

// User and system time, in seconds, of this process or of its waited-for
// children: what a fill costs whatever the machine's load leaves it.
double cpu_seconds(int who) {
  rusage u{};
  ::getrusage(who, &u);
  auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; };
  return s(u.ru_utime) + s(u.ru_stime);
}

void empty_cache() {
  std::error_code ec;
  fs::remove_all(orvante::paths().THUMB_DIR, ec);
  fs::create_directories(orvante::paths().THUMB_DIR, ec);
}

// Ours: the loader as the window makes it, THUMB_WORKERS from the argument,
// one request per tile in list order, until every callback has come.
void BM_ours(benchmark::State& state) {
  const Inputs& in = inputs();
  work_dir();
  orvante::SettingsRecord cfg{orvante::DEFAULTS()};
  cfg.set("THUMB_WORKERS", static_cast<int>(state.range(0)));
  orvante::ImageLoader loader(cfg);
  double cpu = 0;
  for (auto _ : state) {
    state.PauseTiming();
    empty_cache();
    state.ResumeTiming();
    const double cpu_before = cpu_seconds(RUSAGE_SELF);
    std::mutex lock;
    std::condition_variable done;
    size_t made = 0;
    for (const fs::path& f : in.files)
      loader.request_thumb(f, SizePair{200, 160}, [&](const fs::path&, const std::string&) {
        std::lock_guard<std::mutex> hold(lock);
        if (++made == in.files.size()) done.notify_one();
      });
    std::unique_lock<std::mutex> hold(lock);
    done.wait(hold, [&] { return made == in.files.size(); });
    cpu += cpu_seconds(RUSAGE_SELF) - cpu_before;
  }
  state.counters["pictures"] = static_cast<double>(in.files.size());
  state.counters["cpu_s"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
}

// The peer: one vipsthumbnail process per picture, `-P` of them at a time,
// writing the same rendition (200 x 160 box, quality 50, optimised,
// progressive, no metadata).
void BM_vipsthumbnail_xargs(benchmark::State& state) {
  const Inputs& in = inputs();
  const fs::path out = work_dir() / "peer";
  const fs::path list = work_dir() / "peer-list";
  {
    std::FILE* f = std::fopen(list.c_str(), "w");
    for (const fs::path& p : in.files) std::fprintf(f, "%s\n", p.c_str());
    std::fclose(f);
  }
  const std::string cmd = "xargs -d '\\n' -P " + std::to_string(state.range(0)) +
                          " -n 1 env VIPS_CONCURRENCY=1 vipsthumbnail -s 200x160 -o '" + out.string() +
                          "/%s.jpg[Q=50,optimize_coding,interlace,strip]' < '" + list.string() + "'";
  double cpu = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::error_code ec;
    fs::remove_all(out, ec);
    fs::create_directories(out);
    state.ResumeTiming();
    const double cpu_before = cpu_seconds(RUSAGE_CHILDREN);
    if (std::system(cmd.c_str()) != 0) {  // NOLINT(concurrency-mt-unsafe,cert-env33-c)
      state.SkipWithError("vipsthumbnail failed");
      break;
    }
    cpu += cpu_seconds(RUSAGE_CHILDREN) - cpu_before;
  }
  state.counters["pictures"] = static_cast<double>(in.files.size());
  state.counters["cpu_s"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
}

}  // namespace

int main(int argc, char** argv) {
  program_dir = fs::absolute(fs::path(argv[0])).parent_path();
  orvante::init_image_library();
  // Each of ours right after its peer, so that a change in the machine's load
  // falls on both alike.
  for (int jobs : {8, 1}) {
    benchmark::RegisterBenchmark("first_fill/vipsthumbnail_xargs", BM_vipsthumbnail_xargs)
        ->Arg(jobs)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("first_fill/ours", BM_ours)->Arg(jobs)->Unit(benchmark::kMillisecond)->UseRealTime();
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  inputs();
  orvante::bench::RatioReporter reporter(
      {{"first_fill/ours", "first_fill/vipsthumbnail_xargs"}},
      [](const orvante::bench::RatioReporter::Pair&, const std::string& workers,
         const orvante::bench::RatioReporter::Ratios& r) {
        const auto cpu = r.counters.find("cpu_s");
        std::printf(
            "first fill, THUMB_WORKERS %s against vipsthumbnail under xargs -P %s: %.2f x the time, %.2f x the "
            "CPU time\n",
            workers.c_str(), workers.c_str(), r.time, cpu != r.counters.end() ? cpu->second : 0.0);
      },
      {"cpu_s"});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(work_dir(), ec);
  return 0;
}
