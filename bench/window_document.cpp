// The running window on a given document, as a user meets it after long use: how soon the
// window answers, what the actions that arrive over the bus cost until the window answers
// again, a round trip through the UI thread, and, once it is idle, its processor use and
// resident memory. Each document file is copied in place of the user's document before every
// run, and every round also runs on a new document, so that the load of the machine falls on
// all alike.
//
//   bench_window_document [--rounds N] [--actions N] [--shots DIR] [--document NAME=FILE ...]
//                         [PROGRAM ...]
//
// With --shots, the first round writes the window of each program on each document, once it
// has settled, as DIR/<program's number>-<document's number>.png.
// Without programs it measures the build's kavra-maps; given several (an old and a new build)
// it runs them in turn. Documents come from bench_doc_year (a year of daily use, or
// `--saved 10000` for many saved places).
// The tiles of the start view are put in the tile cache first, as a day of use leaves them: no
// network answers here, and tiles that keep failing would be fetched again after each back-off,
// which is not what the idle figure is about.
// Targets: answering <= 0.5 s; each action <= 50 ms median and <= 100 ms at most; a round
// trip <= 20 ms; idle processor zero; resident <= 100 MB.

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "model/json_forms.h"
#include "model/model.h"
#include "window_session.h"

namespace {

using namespace bench_window;
namespace fs = std::filesystem;

struct Document {
  std::string name;
  std::optional<fs::path> file;  // none: a new document
};

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A call that the UI thread answers without changing anything: no invocation has this token.
bool round_trip(Session& session, std::chrono::milliseconds timeout = 5s, bool quiet = false) {
  const std::vector<std::uint8_t> token(16, 0);
  return session.call(
      "so.kavra.Toolkit.Shell1", "TakeInvocationResult",
      g_variant_new("(@ay)", g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, token.data(), token.size(), 1)), timeout,
      quiet);
}

bool invoke(Session& session, const maps::MapsAction& action) {
  std::string json;
  if (!maps::to_json(action, json)) return false;
  return session.call(
      "so.kavra.Toolkit.Shell1", "InvokeAction",
      g_variant_new("(s@ay)", "maps.action",
                    g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, json.data(), json.size(), 1)));
}

// Eight places a search answer would bring, in view of the map's start.
std::vector<maps::Place> answer(int n) {
  std::vector<maps::Place> places;
  for (int k = 0; k < 8; ++k) {
    places.push_back(maps::new_place(fmt::format("bench-{}-{}", n, k), fmt::format("Bench place {} {}", n, k),
                                     maps::PlaceCategory::Cafe, "Marienplatz 1", 48.1371 + 0.001 * k,
                                     11.5754 + 0.001 * (n % 8)));
  }
  return places;
}

// The action's time through the bus until the window answers again.
std::optional<double> timed(Session& session, const maps::MapsAction& action) {
  const auto start = Clock::now();
  if (!invoke(session, action) || !round_trip(session)) return std::nullopt;
  return ms_since(start);
}

using Samples = std::map<std::string, std::vector<double>>;

// A plain tile for every key around the start view at its tile zoom, in both styles, in the
// cache's layout (<style>/z/x/y.png, directories of this user only).
void fill_tile_cache(const fs::path& cache) {
  const maps::MapModel start;
  const int z = static_cast<int>(std::lround(start.zoom));
  const double n = std::exp2(z);
  const double lat = start.center.lat * std::numbers::pi / 180.0;
  const int cx = static_cast<int>((start.center.lon + 180.0) / 360.0 * n);
  const int cy = static_cast<int>((1.0 - std::asinh(std::tan(lat)) / std::numbers::pi) / 2.0 * n);
  kavra_test::PngSpec tile;
  tile.width = tile.height = 256;
  tile.rows.assign(256 * 256 * 3, 0xE8);
  const auto bytes = kavra_test::encode_png(tile);
  for (const char* style : {"light", "dark"}) {
    for (int x = cx - 6; x <= cx + 6; ++x) {
      const fs::path column = cache / "kavra-maps" / "tiles" / style / std::to_string(z) / std::to_string(x);
      fs::create_directories(column);
      for (int y = cy - 5; y <= cy + 5; ++y) {
        std::ofstream(column / fmt::format("{}.png", y), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
      }
    }
  }
  for (auto it = fs::recursive_directory_iterator(cache); it != fs::recursive_directory_iterator(); ++it) {
    if (it->is_directory()) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::replace);
  }
  fs::permissions(cache, fs::perms::owner_all, fs::perm_options::replace);
}

void run(Session& session, const std::string& program, const Document& document, int actions, int run_number,
         Samples& samples, const std::optional<fs::path>& shot) {
  const fs::path data = session.dir() / fmt::format("run-{}", run_number);
  const fs::path folder = data / "kavra" / "so.kavra.maps";
  fs::create_directories(folder);
  if (document.file) fs::copy_file(*document.file, folder / "document.sqlite");

  const auto since = Clock::now();
  auto child = session.start(program, {}, data);
  const auto [mapped, painted] = session.wait_for_window(child, since, 60s);
  if (!painted) {
    fmt::print(stderr, "{} on {}: no frame within 60 s\n", program, document.name);
    return;
  }
  if (mapped) samples["window shown (s)"].push_back(*mapped);
  while (!round_trip(session, 200ms, true) && ms_since(since) < 60000) std::this_thread::sleep_for(1ms);
  samples["window answering (s)"].push_back(ms_since(since) / 1000.0);
  std::this_thread::sleep_for(3s);
  if (shot) {
    if (const auto png = session.grab_window(child)) {
      const auto bytes = kavra_test::encode_png(*png);
      std::ofstream(*shot, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                   static_cast<std::streamsize>(bytes.size()));
    }
  }

  for (int i = 0; i < 20; ++i) {
    const auto start = Clock::now();
    if (round_trip(session)) samples["UI round trip (ms)"].push_back(ms_since(start));
  }
  for (int i = 0; i < actions; ++i) {
    const std::vector<maps::Place> places = answer(run_number * 1000 + i);
    if (const auto ms = timed(session, maps::UpsertPlaces{places})) samples["UpsertPlaces of 8 (ms)"].push_back(*ms);
    if (const auto ms = timed(session, maps::SetPlaceSaved{places[0].id, true})) {
      samples["SetPlaceSaved (ms)"].push_back(*ms);
    }
    if (const auto ms = timed(session, maps::CommitSearch{fmt::format("bench search {}", i)})) {
      samples["CommitSearch (ms)"].push_back(*ms);
    }
  }
  std::this_thread::sleep_for(2s);
  samples["idle CPU (% of a core)"].push_back(cpu_percent(child, 4s));
  samples["resident (MB)"].push_back(resident_mb(child.pid()));
}

double maximum(const std::vector<double>& values) { return *std::ranges::max_element(values); }

}  // namespace

int main(int argc, char** argv) {
  int rounds = 3;
  int actions = 20;
  std::optional<fs::path> shots;
  std::vector<std::string> programs;
  std::vector<Document> documents{{"a new document", std::nullopt}};
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--rounds" && i + 1 < argc) {
      rounds = std::max(1, std::stoi(argv[++i]));
    } else if (arg == "--actions" && i + 1 < argc) {
      actions = std::max(1, std::stoi(argv[++i]));
    } else if (arg == "--shots" && i + 1 < argc) {
      shots = argv[++i];
      fs::create_directories(*shots);
    } else if (arg == "--document" && i + 1 < argc) {
      const std::string spec = argv[++i];
      const auto equals = spec.find('=');
      if (equals == std::string::npos || !fs::exists(spec.substr(equals + 1))) {
        fmt::print(stderr, "--document takes NAME=FILE of an existing file: {}\n", spec);
        return 2;
      }
      documents.push_back({spec.substr(0, equals), fs::path(spec.substr(equals + 1))});
    } else {
      programs.push_back(arg);
    }
  }
  if (programs.empty()) programs.push_back(support::built_program("apps/maps/kavra-maps").string());

  Session session;
  fill_tile_cache(session.dir() / "cache");
  std::map<std::pair<std::size_t, std::size_t>, Samples> samples;
  int run_number = 0;
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t d = 0; d < documents.size(); ++d) {
      for (std::size_t p = 0; p < programs.size(); ++p) {
        fmt::print(stderr, "round {}: {} on {}\n", round + 1, programs[p], documents[d].name);
        const auto shot = shots && round == 0 ? std::optional(*shots / fmt::format("{}-{}.png", p, d)) : std::nullopt;
        run(session, programs[p], documents[d], actions, ++run_number, samples[{p, d}], shot);
      }
    }
  }
  for (const auto& [key, figures] : samples) {
    fmt::print("{} on {} ({} rounds)\n", programs[key.first], documents[key.second].name, rounds);
    for (const auto& [name, values] : figures) {
      if (values.empty()) continue;
      fmt::print("  {:<28} median {:9.3f}   max {:9.3f}\n", name, median(values), maximum(values));
    }
  }
  fmt::print(
      "targets: answering <= 0.5 s, each action <= 50 ms median and <= 100 ms max, round trip <= 20 ms, "
      "idle CPU 0 %, resident <= 100 MB\n");
  return 0;
}
