#pragma once

// The console report, then for each argument one line with the time of one
// benchmark over that of its peer: with repetitions their medians, otherwise
// the one run of each.
#include <benchmark/benchmark.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace orvante::bench {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // line(argument, ours / peer) prints one ratio.
  using Line = std::function<void(const std::string& argument, double ratio)>;
  RatioReporter(std::string ours, std::string peer, Line line)
      : ours_name_(std::move(ours)), peer_name_(std::move(peer)), line_(std::move(line)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
      if (r.run_type == Run::RT_Aggregate && !median) continue;
      const std::string& name = r.run_name.function_name;
      if (name != ours_name_ && name != peer_name_) continue;
      const std::string key = name + '/' + r.run_name.args;
      if (median || !medians_.count(key))
        (name == ours_name_ ? ours_ : peer_)[r.run_name.args] = r.GetAdjustedRealTime();
      if (median) medians_.insert(key);
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const auto& [argument, time] : ours_) {
      auto peer = peer_.find(argument);
      if (peer != peer_.end() && peer->second > 0) line_(argument, time / peer->second);
    }
  }

 private:
  std::string ours_name_, peer_name_;
  Line line_;
  std::map<std::string, double> ours_, peer_;
  std::set<std::string> medians_;
};

}  // namespace orvante::bench
