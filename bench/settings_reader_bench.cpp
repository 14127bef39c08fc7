// The settings reader beside the JSON library's own parser on the same texts:
// a settings file of the usual size, and a large one full of numbers and
// texts, where the reader's extra pass over the text (for numbers beyond the
// double range and lone surrogate escapes) would show. Read as ratios of
// ours to theirs within one run.
#include <benchmark/benchmark.h>

#include <string>

#include "settings/defaults.hpp"
#include "settings/settings_json.hpp"

namespace {

std::string usual_text() { return orvante::write_settings_text(orvante::DEFAULTS(), "\n"); }

std::string large_text() {
  std::string text = "{\"WATCH_FOLDERS\": [";
  for (int i = 0; i < 20000; ++i) text += "\"/data/run " + std::to_string(i) + "/images\", ";
  text += "\"x\"], \"NUMBERS\": [";
  for (int i = 0; i < 200000; ++i) text += std::to_string(i * 37) + ", " + std::to_string(i) + ".5e3, ";
  return text + "1]}";
}

// The same text with numbers beyond the double range and lone surrogates.
std::string unusual_text() {
  std::string text = "{\"FOLDERS\": [";
  for (int i = 0; i < 20000; ++i) text += "\"/data/run \\ud83d " + std::to_string(i) + "\", ";
  text += "\"x\"], \"NUMBERS\": [";
  for (int i = 0; i < 100000; ++i) text += std::to_string(i) + "e400, 123456789012345678901234567890, ";
  return text + "1]}";
}

void run_ours(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    auto value = orvante::parse_json(text);
    if (value.failed()) state.SkipWithError("not read");
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void run_library(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    auto value = orvante::Record::parse(text, nullptr, false);
    if (value.is_discarded()) state.SkipWithError("not read");
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_OursUsual(benchmark::State& s) { run_ours(s, usual_text()); }
void BM_LibraryUsual(benchmark::State& s) { run_library(s, usual_text()); }
void BM_OursLarge(benchmark::State& s) { run_ours(s, large_text()); }
void BM_LibraryLarge(benchmark::State& s) { run_library(s, large_text()); }
// The library refuses lone surrogates, so only ours reads this one.
void BM_OursUnusual(benchmark::State& s) { run_ours(s, unusual_text()); }

BENCHMARK(BM_OursUsual);
BENCHMARK(BM_LibraryUsual);
BENCHMARK(BM_OursLarge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibraryLarge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OursUnusual)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
