// Time from process start to the shot file written, for the application itself at
// 1280 x 800: the whole road of shot mode (process start, loading and relocating the shared
// libraries, argument parsing, layout, painting, offscreen rendering, PNG encoding, the
// atomic write). Target: a median of at most 150 ms.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "support/child_process.h"
#include "support/temp_dir.h"

namespace {

const std::filesystem::path maps_program = support::built_program("apps/maps/kavra-maps");

std::vector<double> run_ms;

void BM_ProcessStartToShotWritten(benchmark::State& state) {
  support::TempDir dir("kavra-bench-launch");
  const auto target = dir / "shot.png";
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto maps = support::run_headless(maps_program, {"--shot", target.string(), "--shot-size", "1280x800"}, dir.path());
    const auto status = maps.wait_for(std::chrono::seconds(30));
    if (status != 0) {
      state.SkipWithError("kavra-maps did not write its shot");
      break;
    }
    run_ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
}

}  // namespace

BENCHMARK(BM_ProcessStartToShotWritten)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (run_ms.empty()) return 0;
  std::ranges::sort(run_ms);
  const std::size_t n = run_ms.size();
  const double median = n % 2 ? run_ms[n / 2] : (run_ms[n / 2 - 1] + run_ms[n / 2]) / 2;
  std::printf("kavra-maps --shot at 1280 x 800: median %.1f ms of %zu runs (target <= 150 ms)   %s\n", median, n,
              median <= 150 ? "met" : "MISSED");
  return 0;
}
