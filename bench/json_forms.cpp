// Reading and writing the largest action payload the application sends: a SetRoute with a
// 10,000-point route and 500 steps, beside nlohmann's value parse and dump of the same bytes.
// Targets: reading at least 400 MB/s and 8x the value parse; writing 2x the value dump.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <algorithm>
#include <map>
#include <vector>
#include <string>

#include <nlohmann/json.hpp>

#include "model/json_forms.h"
#include "support/model_samples.h"

namespace {

const maps::MapsAction& payload_action() {
  static const maps::MapsAction action = maps::samples::long_route(10000, 500);
  return action;
}

const std::string& payload_text() {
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
    if (!action) state.SkipWithError(action.error().to_string().c_str());
    benchmark::DoNotOptimize(action);
  }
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
    out.reserve(128);
    if (!maps::maps_action_to_json(action, out)) state.SkipWithError("write failed");
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * payload_text().size()));
}
BENCHMARK(BM_WritePayload);

void BM_DumpValue(benchmark::State& state) {
  const auto value = maps::maps_action_to_value(payload_action());
  for (auto _ : state) {
    std::string out = value->dump();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * payload_text().size()));
}
BENCHMARK(BM_DumpValue);

// Keeps the fastest seconds per iteration of each benchmark over its repetitions: on a shared
// machine the minimum is the figure least disturbed by other work.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
      const double per_iteration = run.cpu_accumulated_time / static_cast<double>(run.iterations);
      auto [it, inserted] = seconds.emplace(run.run_name.function_name, per_iteration);
      if (!inserted) it->second = std::min(it->second, per_iteration);
    }
  }
  std::map<std::string, double> seconds;
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> args(argv, argv + argc);
  char repetitions[] = "--benchmark_repetitions=7";
  args.insert(args.begin() + 1, repetitions);
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  const auto& s = reporter.seconds;
  if (!s.contains("BM_ReadPayload") || !s.contains("BM_ParseValue") ||
      !s.contains("BM_WritePayload") || !s.contains("BM_DumpValue")) {
    return 0;
  }
  const double mb = static_cast<double>(payload_text().size()) / 1e6;
  const double read_mbs = mb / s.at("BM_ReadPayload");
  const double read_ratio = s.at("BM_ParseValue") / s.at("BM_ReadPayload");
  const double write_ratio = s.at("BM_DumpValue") / s.at("BM_WritePayload");
  std::printf("\npayload: %.0f KB (SetRoute, 10,000 points, 500 steps)\n", mb * 1e3);
  std::printf("reading:  %7.0f MB/s  (target >= 400 MB/s)      %s\n", read_mbs,
              read_mbs >= 400 ? "met" : "MISSED");
  std::printf("reading vs value parse: %5.1fx (target >= 8x)   %s\n", read_ratio,
              read_ratio >= 8 ? "met" : "MISSED");
  std::printf("writing:  %7.0f MB/s\n", mb / s.at("BM_WritePayload"));
  std::printf("writing vs value dump:  %5.1fx (target >= 2x)   %s\n", write_ratio,
              write_ratio >= 2 ? "met" : "MISSED");
  return 0;
}
