// Time from process start to the shot file written, for the launcher's test application at
// 1280 x 800: the whole road of shot mode (process start, the shared library, argument
// parsing, layout, painting, offscreen rendering, PNG encoding, the atomic write).

#include <benchmark/benchmark.h>

#include <filesystem>

#include "support/child_process.h"
#include "support/temp_dir.h"

namespace {

const std::filesystem::path probe_program = support::built_program("tests/launch_probe");

void BM_ProcessStartToShotWritten(benchmark::State& state) {
  support::TempDir dir("kavra-bench-launch");
  const auto target = dir / "shot.png";
  for (auto _ : state) {
    auto probe = support::run_headless(probe_program, {"--shot", target.string(), "--shot-size", "1280x800"}, dir.path());
    const auto status = probe.wait_for(std::chrono::seconds(30));
    if (status != 0) {
      state.SkipWithError("the probe did not write its shot");
      break;
    }
  }
}

}  // namespace

BENCHMARK(BM_ProcessStartToShotWritten)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

BENCHMARK_MAIN();
