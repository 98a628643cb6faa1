// The running window under a virtual display: how soon it maps and shows its first frame,
// its resident memory and processor use after start-up, and its processor use while it
// waits in states that tick without changing what is on screen (the search dropdown open,
// an endpoint field focused, a location fix awaited).
//
//   bench_window [--rounds N] [PROGRAM ...]
//
// Without programs it measures the build's kavra-maps. Given several (an old and a new
// build), it runs them in turn in every round, so that the load of the machine falls on
// all alike, and prints the median of each figure per program.
// Targets: mapped <= 0.2 s, first frame <= 0.3 s, resident <= 80 MB after 5 s idle, idle
// processor zero, and under 5 % of one core in each waiting state.

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "window_session.h"

namespace {

using namespace bench_window;

constexpr auto kSettle = 2s;
constexpr auto kSample = 4s;
constexpr auto kIdle = 5s;

// A waiting state: the launch flags that build it, and whether the location action is
// activated once the window is up.
struct WaitingState {
  const char* name;
  std::vector<std::string> flags;
  bool locate = false;
};

const std::vector<WaitingState> kStates{
    {"map alone", {"--nav-closed"}},
    {"search dropdown open", {"--search"}},
    {"endpoint field focused", {"--edit-from"}},
    {"waiting for a location fix", {"--nav-closed"}, true},
};

Figures start_up(Session& session, const std::string& program) {
  Figures figures;
  const auto since = Clock::now();
  auto child = session.start(program, {});
  const auto [mapped, painted] = session.wait_for_window(child, since);
  if (mapped) figures["window mapped (s)"] = *mapped;
  if (painted) figures["first frame (s)"] = *painted;
  std::this_thread::sleep_until(since + kIdle);
  figures["resident after 5 s (MB)"] = resident_mb(child.pid());
  figures["idle CPU (% of a core)"] = cpu_percent(child, kSample);
  return figures;
}

Figures waiting(Session& session, const std::string& program) {
  Figures figures;
  for (const auto& state : kStates) {
    auto child = session.start(program, state.flags);
    const auto [mapped, painted] = session.wait_for_window(child, Clock::now());
    if (!mapped) continue;
    if (state.locate) session.activate("maps.locate");
    std::this_thread::sleep_for(kSettle);
    figures[fmt::format("CPU, {} (%)", state.name)] = cpu_percent(child, kSample);
  }
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 3;
  std::vector<std::string> programs;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--rounds" && i + 1 < argc) {
      rounds = std::max(1, std::stoi(argv[++i]));
    } else {
      programs.push_back(arg);
    }
  }
  if (programs.empty()) programs.push_back(support::built_program("apps/maps/kavra-maps").string());

  Session session;
  std::vector<std::map<std::string, std::vector<double>>> samples(programs.size());
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t p = 0; p < programs.size(); ++p) {
      fmt::print(stderr, "round {}: {}\n", round + 1, programs[p]);
      Figures figures = start_up(session, programs[p]);
      figures.merge(waiting(session, programs[p]));
      for (const auto& [name, value] : figures) samples[p][name].push_back(value);
    }
  }
  for (std::size_t p = 0; p < programs.size(); ++p) {
    fmt::print("{} (median of {} rounds)\n", programs[p], rounds);
    for (const auto& [name, values] : samples[p]) fmt::print("  {:<40} {:8.3f}\n", name, median(values));
  }
  fmt::print(
      "targets: mapped <= 0.2 s, first frame <= 0.3 s, resident <= 80 MB, idle CPU 0 %, "
      "each waiting state < 5 %\n");
  return 0;
}
