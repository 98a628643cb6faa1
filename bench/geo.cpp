// Line simplification against the per-point geometry over the same 100,000-point line.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "fastest_reporter.h"
#include "geo/geo.h"

namespace {

// A GPS-like trace: about 5 m steps east-north-east with up to ±4 m of noise on each point.
const std::vector<maps::LatLon>& noisy_line() {
  // Built once, on the first call, and shared by every benchmark here, so all three time the same
  // 100,000 points.
  static const std::vector<maps::LatLon> line = [] {
    // The fixed seed makes the line, and so points_kept and the timings, the same from run to run.
    std::mt19937 rng(42);
    std::uniform_real_distribution<double> noise(-4.0, 4.0);
    std::vector<maps::LatLon> out;
    out.reserve(100'000);
    // A degree of longitude shrinks by the cosine of the latitude, so metres east are divided by
    // kMetresPerDegree times this factor to become degrees of longitude.
    const double c = std::cos(48.1371 * maps::kDegToRad);
    for (int i = 0; i < 100'000; ++i) {
      // Point i lies 4.5 m east and 2 m north per step (about 4.9 m), plus noise; at i = 1000 that
      // is 4500 m east and 2000 + 40·sin(2) ≈ 2036 m north, each ±4 m.
      const double east = i * 4.5 + noise(rng);
      // The sine adds a slow 40 m sway, one period per about 3,142 points, so the line has real
      // bends for simplification to keep.
      const double north = i * 2.0 + 40.0 * std::sin(i / 500.0) + noise(rng);
      out.push_back({48.1371 + north / maps::kMetresPerDegree, 11.5754 + east / (maps::kMetresPerDegree * c)});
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
  // Only the last iteration's size is reported; the input is fixed, so every iteration keeps the
  // same count.
  state.counters["points_kept"] = static_cast<double>(kept);
  // Items are input points, so items per second compare directly with the two per-point
  // benchmarks.
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(line.size()));
}
BENCHMARK(BM_SimplifyPolyline)->Unit(benchmark::kMillisecond);

void BM_HaversinePerPoint(benchmark::State& state) {
  const auto& line = noisy_line();
  for (auto _ : state) {
    double total = 0;
    // Sums 99,999 segment lengths; the total is kept alive so the loop is not dropped.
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

// The names must match the registered benchmark names; when either did not run or failed, the
// reporter has no figure and nothing is printed.
void print_figures(const bench::FastestReporter& reporter) {
  const auto simplify = reporter.seconds("BM_SimplifyPolyline");
  const auto haversine = reporter.seconds("BM_HaversinePerPoint");
  if (!simplify || !haversine) return;
  // Example: simplify 6 ms and haversine 2.5 ms print as 6.00 ms and 2.40x.
  fmt::print(
      "simplify_polyline of 100,000 points: {:.2f} ms (target <= 15 ms), {:.2f}x one "
      "haversine_m per point ({:.2f} ms; target <= 3x)\n",
      *simplify * 1e3, *simplify / *haversine, *haversine * 1e3);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench::FastestReporter reporter(bench::FastestReporter::Time::Real);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Must come after the runs, since the reporter gathers its figures while they are reported.
  print_figures(reporter);
  benchmark::Shutdown();
}
