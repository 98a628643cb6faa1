// Reading and writing the largest action payload the application sends: a SetRoute with a
// 10,000-point route and 500 steps, beside nlohmann's value parse and dump of the same bytes.
// Targets: reading at least 400 MB/s and 8x the value parse; writing 2x the value dump.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fastest_reporter.h"
#include "model/json_forms.h"
#include "support/model_samples.h"

namespace {

const maps::MapsAction& payload_action() {
  // Built once; the write benchmarks take this action, and payload_text is its written form.
  static const maps::MapsAction action = maps::samples::long_route(10000, 500);
  return action;
}

const std::string& payload_text() {
  // The text is the writer's own output, so reading parses exactly what writing produces; a failed
  // write aborts, since no benchmark here could run without it.
  static const std::string text = [] {
    std::string out;
    if (!maps::maps_action_to_json(payload_action(), out)) std::abort();
    return out;
  }();
  return text;
}

void BM_ReadPayload(benchmark::State& state) {
  const std::string& text = payload_text();
  for (auto _ : state) {
    auto action = maps::json_from_slice_maps_action(maps::json_bytes(text));
    // A failed read marks the run as errored; the reporter then ignores it, and main prints no
    // summary.
    if (!action) state.SkipWithError(action.error().to_string().c_str());
    benchmark::DoNotOptimize(action);
  }
  // Bytes are the payload size per iteration, so the table shows throughput in payload bytes.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadPayload);

void BM_ParseValue(benchmark::State& state) {
  const std::string& text = payload_text();
  for (auto _ : state) {
    auto value = nlohmann::ordered_json::parse(text);
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseValue);

void BM_WritePayload(benchmark::State& state) {
  const maps::MapsAction& action = payload_action();
  for (auto _ : state) {
    std::string out;
    // A fresh string each iteration, with only 128 bytes reserved, so growing to the full payload
    // size is inside the timing.
    out.reserve(128);
    if (!maps::maps_action_to_json(action, out)) state.SkipWithError("write failed");
    benchmark::DoNotOptimize(out);
  }
  // Counted as the size of the text the writer produces, so write and read throughput are on the
  // same scale.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * payload_text().size()));
}
BENCHMARK(BM_WritePayload);

void BM_DumpValue(benchmark::State& state) {
  // Built once, outside the loop, so only the dump is timed.
  const auto value = maps::maps_action_to_value(payload_action());
  for (auto _ : state) {
    std::string out = value->dump();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * payload_text().size()));
}
BENCHMARK(BM_DumpValue);

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> args(argv, argv + argc);
  char repetitions[] = "--benchmark_repetitions=7";
  // The default goes right after the program name, before the user's flags, so a later
  // --benchmark_repetitions given on the command line overrides it. The char array is needed
  // because the argument list holds non-const char pointers.
  args.insert(args.begin() + 1, repetitions);
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  // CPU time leaves out time the process spends waiting.
  bench::FastestReporter reporter(bench::FastestReporter::Time::Cpu);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  const auto read = reporter.seconds("BM_ReadPayload");
  const auto parse = reporter.seconds("BM_ParseValue");
  const auto write = reporter.seconds("BM_WritePayload");
  const auto dump = reporter.seconds("BM_DumpValue");
  // Any figure missing, from a filter or an error, leaves the summary unprinted.
  if (!read || !parse || !write || !dump) return 0;
  const double mb = static_cast<double>(payload_text().size()) / 1e6;
  // Example: a 2 MB payload read in 4 ms gives 500 MB/s, which meets the target.
  const double read_mbs = mb / *read;
  // A ratio above 1 means reading beats the value parse; parse 40 ms over read 4 ms gives 10x.
  const double read_ratio = *parse / *read;
  const double write_ratio = *dump / *write;
  std::printf("\npayload: %.0f KB (SetRoute, 10,000 points, 500 steps)\n", mb * 1e3);
  std::printf("reading:  %7.0f MB/s  (target >= 400 MB/s)      %s\n", read_mbs, read_mbs >= 400 ? "met" : "MISSED");
  std::printf("reading vs value parse: %5.1fx (target >= 8x)   %s\n", read_ratio, read_ratio >= 8 ? "met" : "MISSED");
  std::printf("writing:  %7.0f MB/s\n", mb / *write);
  std::printf("writing vs value dump:  %5.1fx (target >= 2x)   %s\n", write_ratio, write_ratio >= 2 ? "met" : "MISSED");
  return 0;
}
