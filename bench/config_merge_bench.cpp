// Start-up's settings load (DEFAULTS, then config.json merged over them) for a
// config.json with N unknown top-level keys, beside the same N keys nested in
// one object, which the merge takes as a single member: the nested file costs
// only the reading, so the ratio shows what the merge adds. Ends with each
// ratio top-level / nested.
//
//   config_merge_bench [benchmark options]
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "ratio_reporter.hpp"
#include "settings/app_paths.hpp"
#include "settings/config_store.hpp"

namespace fs = std::filesystem;

namespace {

fs::path work_root() { return fs::temp_directory_path() / "orvante-config-merge-bench"; }

// {"WATCH_FOLDERS": [...],"K0":0,"K1":1,...} or the same keys inside "NESTED";
// compact, so that a million keys stay within the 16 MiB that are read.
std::string settings_text(long keys, bool nested) {
  std::string text = "{\"WATCH_FOLDERS\": [\"/data/images\"],";
  if (nested) text += "\"NESTED\":{";
  for (long i = 0; i < keys; ++i) {
    char key[48];
    std::snprintf(key, sizeof key, "%s\"K%ld\":%ld", i == 0 ? "" : ",", i, i % 10);
    text += key;
  }
  if (nested) text += "}";
  return text + "}";
}

void BM_load(benchmark::State& state, bool nested) {
  const long keys = state.range(0);
  const fs::path dir = work_root() / (std::to_string(keys) + (nested ? "-nested" : "-top"));
  fs::create_directories(dir / "work");
  fs::create_directories(dir / "res");
  std::ofstream(dir / "work" / "config.json", std::ios::binary) << settings_text(keys, nested);
  orvante::set_paths(dir / "work", dir / "res");
  size_t members = 0;
  for (auto _ : state) {
    orvante::Record cfg = orvante::load_config();
    members = cfg.size();
    benchmark::DoNotOptimize(cfg);
  }
  // A file that did not load would leave the defaults alone.
  if (members < (nested ? 2u : static_cast<size_t>(keys))) state.SkipWithError("config.json not merged");
  state.counters["members"] = static_cast<double>(members);
}

}  // namespace

int main(int argc, char** argv) {
  // Each of ours right after its peer, so that a change in the machine's load
  // falls on both alike.
  for (long keys : {50'000L, 100'000L, 200'000L, 1'000'000L}) {
    benchmark::RegisterBenchmark("load/nested", BM_load, true)->Arg(keys)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("load/top_level", BM_load, false)
        ->Arg(keys)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  orvante::bench::RatioReporter reporter("load/top_level", "load/nested", [](const std::string& keys, double ratio) {
    std::printf("settings load, %s top-level keys against the same nested in one object: %.2f x the time\n",
                keys.c_str(), ratio);
  });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(work_root(), ec);
  return 0;
}
