// Line simplification against the per-point geometry over the same 100,000-point line.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "geo/geo.h"

namespace {

// A GPS-like trace: about 5 m steps east-north-east with up to ±4 m of noise on each point.
const std::vector<maps::LatLon>& noisy_line() {
  static const std::vector<maps::LatLon> line = [] {
    std::mt19937 rng(42);
    std::uniform_real_distribution<double> noise(-4.0, 4.0);
    std::vector<maps::LatLon> out;
    out.reserve(100'000);
    const double c = std::cos(48.1371 * maps::kDegToRad);
    for (int i = 0; i < 100'000; ++i) {
      const double east = i * 4.5 + noise(rng);
      const double north = i * 2.0 + 40.0 * std::sin(i / 500.0) + noise(rng);
      out.push_back({48.1371 + north / maps::kMetresPerDegree,
                     11.5754 + east / (maps::kMetresPerDegree * c)});
    }
    return out;
  }();
  return line;
}

void BM_SimplifyPolyline(benchmark::State& state) {
  const auto& line = noisy_line();
  std::size_t kept = 0;
  for (auto _ : state) {
    auto out = maps::simplify_polyline(line, 3.0);
    kept = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["points_kept"] = static_cast<double>(kept);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(line.size()));
}
BENCHMARK(BM_SimplifyPolyline)->Unit(benchmark::kMillisecond);

void BM_HaversinePerPoint(benchmark::State& state) {
  const auto& line = noisy_line();
  for (auto _ : state) {
    double total = 0;
    for (std::size_t i = 1; i < line.size(); ++i) total += maps::haversine_m(line[i - 1], line[i]);
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(line.size()));
}
BENCHMARK(BM_HaversinePerPoint)->Unit(benchmark::kMillisecond);

void BM_ProjectPerPoint(benchmark::State& state) {
  const auto& line = noisy_line();
  for (auto _ : state) {
    double sum = 0;
    for (const auto& p : line) {
      maps::WorldPx px = maps::project_px(p.lat, p.lon, 14.4);
      sum += px.x + px.y;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(line.size()));
}
BENCHMARK(BM_ProjectPerPoint)->Unit(benchmark::kMillisecond);

// Keeps the fastest repetition of each benchmark (the one least disturbed by other load on
// the machine) for the figures printed after the table.
class FastestReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration) continue;
      const auto [it, fresh] = ms_.try_emplace(run.benchmark_name(), run.GetAdjustedRealTime());
      if (!fresh) it->second = std::min(it->second, run.GetAdjustedRealTime());
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void print_figures() const {
    const auto simplify = ms_.find("BM_SimplifyPolyline");
    const auto haversine = ms_.find("BM_HaversinePerPoint");
    if (simplify == ms_.end() || haversine == ms_.end()) return;
    fmt::print(
        "simplify_polyline of 100,000 points: {:.2f} ms (target <= 15 ms), {:.2f}x one "
        "haversine_m per point ({:.2f} ms; target <= 3x)\n",
        simplify->second, simplify->second / haversine->second, haversine->second);
  }

 private:
  std::map<std::string, double> ms_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  FastestReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_figures();
  benchmark::Shutdown();
}
