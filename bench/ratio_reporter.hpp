#pragma once

// The console report (a table of counters; without colours when the output
// is no terminal, so that a log stays readable), then for each pair of
// benchmarks and each argument they share one line with the time of ours
// over that of its peer, and the same ratio for each counter asked for
// (CPU seconds, say): with repetitions their medians, otherwise the one run
// of each.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace orvante::bench {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Benchmarks by their registered names.
  struct Pair {
    std::string ours;
    std::string peer;
  };
  struct Ratios {
    double time = 0;
    // Ours / peer of each counter asked for that both have, the peer's > 0.
    std::map<std::string, double> counters;
  };
  // line(pair, argument, ratios) prints one pair's ratios at an argument
  // ("" for benchmarks registered without one).
  using Line = std::function<void(const Pair& pair, const std::string& argument, const Ratios& ratios)>;
  RatioReporter(std::vector<Pair> pairs, Line line, std::vector<std::string> counters = {})
      : ConsoleReporter(::isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular),
        pairs_(std::move(pairs)),
        line_(std::move(line)),
        counters_(std::move(counters)) {}
  // One pair, its time ratio only.
  RatioReporter(std::string ours, std::string peer, std::function<void(const std::string&, double)> line)
      : RatioReporter({{std::move(ours), std::move(peer)}},
                      [line = std::move(line)](const Pair&, const std::string& argument, const Ratios& r) {
                        line(argument, r.time);
                      }) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
      if (r.run_type == Run::RT_Aggregate && !median) continue;
      const std::string key = r.run_name.function_name + '\n' + r.run_name.args;
      if (!median && medians_.count(key)) continue;
      if (median) medians_.insert(key);
      Figures& f = seen_[r.run_name.function_name][r.run_name.args];
      f.time = r.GetAdjustedRealTime();
      for (const std::string& name : counters_)
        if (auto c = r.counters.find(name); c != r.counters.end()) f.counters[name] = c->second.value;
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const Pair& pair : pairs_) {
      auto ours = seen_.find(pair.ours), peer = seen_.find(pair.peer);
      if (ours == seen_.end() || peer == seen_.end()) continue;
      for (const auto& [argument, mine] : ours->second) {
        auto theirs = peer->second.find(argument);
        if (theirs == peer->second.end() || theirs->second.time <= 0) continue;
        Ratios ratios{mine.time / theirs->second.time, {}};
        for (const auto& [name, value] : mine.counters)
          if (auto c = theirs->second.counters.find(name); c != theirs->second.counters.end() && c->second > 0)
            ratios.counters[name] = value / c->second;
        line_(pair, argument, ratios);
      }
    }
  }

 private:
  struct Figures {
    double time = 0;
    std::map<std::string, double> counters;
  };
  std::vector<Pair> pairs_;
  Line line_;
  std::vector<std::string> counters_;
  // Benchmark name -> argument -> its figures.
  std::map<std::string, std::map<std::string, Figures>> seen_;
  std::set<std::string> medians_;
};

}  // namespace orvante::bench
