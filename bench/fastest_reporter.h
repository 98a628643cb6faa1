#pragma once
// The console table, and per benchmark the figure its target is judged by: the fastest
// repetition (the one least disturbed by other load on the machine), or, when only
// aggregates are reported (--benchmark_report_aggregates_only), their median.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace bench {

class FastestReporter : public benchmark::ConsoleReporter {
 public:
  enum class Time { Real, Cpu };

  explicit FastestReporter(Time time) : time_(time) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.iterations == 0 || run.error_occurred) continue;
      // As the table shows it, in the run's time unit.
      const double seconds = (time_ == Time::Real ? run.GetAdjustedRealTime() : run.GetAdjustedCPUTime()) /
                             benchmark::GetTimeUnitMultiplier(run.time_unit);
      const std::string name = run.run_name.str();
      if (run.run_type == Run::RT_Iteration) {
        const auto [it, fresh] = fastest_.try_emplace(name, seconds);
        if (!fresh) it->second = std::min(it->second, seconds);
      } else if (run.aggregate_name == "median") {
        median_[name] = seconds;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // Seconds per iteration of the benchmark of that name; none when it did not run.
  std::optional<double> seconds(const std::string& name) const {
    if (const auto it = fastest_.find(name); it != fastest_.end()) return it->second;
    if (const auto it = median_.find(name); it != median_.end()) return it->second;
    return std::nullopt;
  }

 private:
  Time time_;
  std::map<std::string, double> fastest_;
  std::map<std::string, double> median_;
};

}  // namespace bench
