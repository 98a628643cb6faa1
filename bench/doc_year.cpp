// The stored document after long daily use. A history is written as a user makes it, through
// the executor into the document file, quitting and starting again once a day; per day: 10
// searches (each after an UpsertPlaces of its answer's 8 places, half of them seen before),
// 3 road routes of 800 to 2,000 points with 20 steps, one transit plan of 3 journeys, 2
// saved-place toggles and 2 mode changes. Then, in a fresh process: the file's size, the time
// to reopen it, resident memory after the reopen, and the read-back of the model as a tick
// runs it (after no change, after one small change) against a full `load_model`.
//
//   bench_doc_year [--days N | --saved N] [--file PATH] [benchmark flags]
// N defaults to 365; with --file an existing history is reused (and made when absent). With
// --saved the history is instead N places found and saved, a hundred an answer.

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sqlite3.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/object/maps_app.h"
#include "app/update/read_back.h"
#include "doc/actions.h"
#include "doc/model_reader.h"
#include "doc/model_store.h"
#include "kavra_actions/executor.h"
#include "kavra_actions/registry.h"
#include "kavra_ui/app/state.h"
#include "kavra_ui/doc/change_hash.h"
#include "kavra_ui/persist/persist.h"
#include "sample/sample_basemap.h"
#include "support/child_process.h"
#include "support/doc_models.h"
#include "support/temp_dir.h"
#include "tiles/tile_layer.h"

namespace {

namespace fs = std::filesystem;
namespace kdoc = kavra_ui::doc;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

long resident_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmRSS:")) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

// A small deterministic generator, so that every run writes the same history.
struct Lcg {
  std::uint64_t state = 0x9E3779B97F4A7C15ULL;
  std::size_t below(std::size_t n) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::size_t>((state >> 33) % n);
  }
};

struct Dispatcher {
  kavra_actions::registry::Registry registry;
  kavra_actions::action::EncodedAction encoded{std::string(maps::kMapsActionKind), {}};

  void operator()(kdoc::Document& doc, maps::MapsAction action) {
    const auto transport = kavra_actions::executor::Transport::local(doc.actor_id());
    auto done = kavra_actions::executor::dispatch_by(
        registry, doc, encoded, std::make_unique<maps::MapsActionObject>(std::move(action)), transport);
    if (!done) std::fprintf(stderr, "an action failed\n");
  }
};

maps::Place answer_place(std::size_t id) {
  maps::Place p = maps::doc_models::place(id % 5000);
  p.id = "place-" + std::to_string(id);
  return p;
}

// One day of use, starting and quitting the application once.
void use_for_a_day(const fs::path& file, std::size_t day, Lcg& rng, std::size_t& places_seen) {
  auto doc = kavra_ui::persist::open_file(file);
  if (!doc) {
    std::fprintf(stderr, "cannot open %s: %s\n", file.c_str(), doc.error().message.c_str());
    std::exit(1);
  }
  Dispatcher dispatch;
  for (std::size_t s = 0; s < 10; ++s) {
    std::vector<maps::Place> answer;
    for (std::size_t k = 0; k < 8; ++k) {
      const bool seen = k % 2 == 1 && places_seen > 0;
      answer.push_back(answer_place(seen ? rng.below(places_seen) : places_seen++));
    }
    dispatch(*doc, maps::UpsertPlaces{std::move(answer)});
    dispatch(*doc, maps::CommitSearch{fmt::format("search {} of day {}", s, day)});
  }
  for (std::size_t r = 0; r < 3; ++r) {
    maps::Route route = maps::doc_models::route(800 + rng.below(1201), 20);
    dispatch(*doc, maps::SetRoute{std::move(route), maps::doc_models::point(day), "Home",
                                  maps::doc_models::point(day + r + 1), "Work", maps::TravelMode::Car});
  }
  dispatch(*doc, maps::SetTransit{maps::doc_models::journeys(3, 4, 200), maps::doc_models::point(day), "Home",
                                  maps::doc_models::point(day + 9), "Work"});
  for (std::size_t t = 0; t < 2; ++t) {
    dispatch(*doc, maps::SetPlaceSaved{"place-" + std::to_string(rng.below(places_seen)), t == 0});
  }
  dispatch(*doc, maps::SetTravelMode{maps::TravelMode::Foot});
  dispatch(*doc, maps::SetTravelMode{maps::TravelMode::Car});
}

void write_history(const fs::path& file, std::size_t days) {
  const auto start = Clock::now();
  Lcg rng;
  std::size_t places_seen = 0;
  for (std::size_t day = 0; day < days; ++day) use_for_a_day(file, day, rng, places_seen);
  std::printf("history: %zu days written in %.1f s\n", days, ms_since(start) / 1000.0);
}

void write_saved_places(const fs::path& file, std::size_t count) {
  auto doc = kavra_ui::persist::open_file(file);
  if (!doc) {
    std::fprintf(stderr, "cannot open %s: %s\n", file.c_str(), doc.error().message.c_str());
    std::exit(1);
  }
  Dispatcher dispatch;
  for (std::size_t from = 0; from < count; from += 100) {
    std::vector<maps::Place> answer;
    for (std::size_t i = from; i < std::min(count, from + 100); ++i) {
      maps::Place p = answer_place(i);
      p.saved = true;
      answer.push_back(std::move(p));
    }
    dispatch(*doc, maps::UpsertPlaces{std::move(answer)});
  }
  std::printf("history: %zu saved places written\n", count);
}

// ---- the fresh process -------------------------------------------------------------------

std::optional<kdoc::Document> reopened;

void BM_LoadModelFull(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(maps::load_model(*reopened));
}

void BM_ReadBackIdle(benchmark::State& state) {
  maps::ModelReader reader;
  (void)reader.read(*reopened);
  for (auto _ : state) benchmark::DoNotOptimize(reader.read(*reopened));
}

// A saved-place toggle written (left uncommitted, so the file stays as it is) and read back.
void BM_ReadBackAfterSmallChange(benchmark::State& state) {
  maps::ModelReader reader;
  const auto& model = reader.read(*reopened);
  if (!model || model->places.empty()) {
    state.SkipWithError("the history holds no places");
    return;
  }
  const std::string id = model->places[model->places.size() / 2].id;
  bool saved = false;
  for (auto _ : state) {
    state.PauseTiming();
    maps::doc_set_place_saved(*reopened, id, saved = !saved);
    state.ResumeTiming();
    benchmark::DoNotOptimize(reader.read(*reopened));
  }
  reopened->rollback();
}

// Whether an opening of the file checks its pages: only after a session that did not end
// cleanly (asked before the opening, which takes the mark away).
bool pages_checked_at_opening(const fs::path& file) {
  std::error_code ec;
  if (fs::file_size(file.string() + "-wal", ec) > 0 && !ec) return true;
  sqlite3* db = nullptr;
  sqlite3_stmt* s = nullptr;
  const bool marked = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
                      sqlite3_prepare_v2(db, "SELECT 1 FROM closed_cleanly", -1, &s, nullptr) == SQLITE_OK &&
                      sqlite3_step(s) == SQLITE_ROW;
  sqlite3_finalize(s);
  sqlite3_close(db);
  return !marked;
}

// What the reopen is made of, each piece timed again on its own (the file now in the page
// cache): the integrity check of the file, reading the snapshot row and decoding it.
void print_reopen_pieces(const fs::path& file, bool checked_at_opening) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return;
  }
  const auto timed = [&](const char* sql, std::vector<std::uint8_t>* blob) {
    sqlite3_stmt* s = nullptr;
    const auto start = Clock::now();
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW && blob) {
      const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(s, 0));
      blob->assign(data, data + sqlite3_column_bytes(s, 0));
    }
    sqlite3_finalize(s);
    return ms_since(start);
  };
  std::vector<std::uint8_t> snapshot;
  const double check_ms = timed("PRAGMA quick_check", nullptr);
  const double read_ms = timed("SELECT bytes FROM snapshot WHERE id = 1", &snapshot);
  // The rows behind the snapshot checked as the opening checks them: against the checksum of
  // their stored bytes, or inflated and hashed where they have none.
  std::size_t behind = 0;
  const auto rows_start = Clock::now();
  sqlite3_stmt* rows = nullptr;
  if (sqlite3_prepare_v2(db,
                         "SELECT bytes, packed, checksum FROM changes WHERE rowid <= "
                         "(SELECT coalesce(max(upto), 0) FROM snapshot)",
                         -1, &rows, nullptr) == SQLITE_OK) {
    std::vector<std::uint8_t> raw;
    while (sqlite3_step(rows) == SQLITE_ROW) {
      const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(rows, 0));
      const auto size = static_cast<uInt>(sqlite3_column_bytes(rows, 0));
      const auto packed = sqlite3_column_int64(rows, 1);
      ++behind;
      if (sqlite3_column_int64(rows, 2) != 0) {
        benchmark::DoNotOptimize(crc32(0, data, size));
        continue;
      }
      if (packed > 0) {
        raw.resize(static_cast<std::size_t>(packed));
        uLongf length = raw.size();
        uncompress(raw.data(), &length, data, size);
      } else {
        raw.assign(data, data + size);
      }
      benchmark::DoNotOptimize(kdoc::sha256(raw));
    }
  }
  sqlite3_finalize(rows);
  const double rows_ms = ms_since(rows_start);
  sqlite3_close(db);
  const auto start = Clock::now();
  const bool decoded = kdoc::Document::from_snapshot(snapshot).has_value();
  const double decode_ms = ms_since(start);
  std::printf(
      "reopen pieces: quick_check %.1f ms (%s at this opening), snapshot row (%.1f MB) %.1f ms, "
      "decoding it %.1f ms%s, the %zu rows behind it checked %.1f ms\n",
      check_ms, checked_at_opening ? "run" : "not run", static_cast<double>(snapshot.size()) / 1e6, read_ms, decode_ms,
      decoded ? "" : " (it does not decode)", behind, rows_ms);
}

// The same toggle read back into the application's model copy and its view of the document,
// as a dispatched action or a tick does it.
void BM_AppReadBackAfterSmallChange(benchmark::State& state) {
  auto app = maps::app::maps_app_from_parts(maps::default_model(), maps::sample_basemap(),
                                            maps::tile_layer_without_worker(), false, false);
  kavra_ui::app::State app_state(std::move(*reopened));
  auto& doc = app_state.document();
  app.update(app_state);
  const std::string id = app.model.places.empty() ? "" : app.model.places[app.model.places.size() / 2].id;
  bool saved = false;
  for (auto _ : state) {
    state.PauseTiming();
    maps::doc_set_place_saved(doc, id, saved = !saved);
    state.ResumeTiming();
    maps::app::read_back(app, doc, maps::stored<&maps::MapModel::places>);
  }
  doc.rollback();
  reopened = std::move(doc);
}

// The application on a copy of the file, ticked as the launcher ticks it (each tick's writes
// committed into the file) until it has brought the places from old answers within the
// cache's bound: how many ticks that takes and what they cost.
void print_forgetting(const fs::path& file) {
  support::TempDir dir("kavra-bench-year-forget");
  const fs::path copy = dir / "document.sqlite";
  fs::copy_file(file, copy);
  auto doc = kavra_ui::persist::open_file(copy);
  if (!doc) return;
  auto app = maps::app::maps_app_from_parts(maps::default_model(), maps::sample_basemap(),
                                            maps::tile_layer_without_worker(), false, false);
  kavra_ui::app::State state(std::move(*doc));
  const std::size_t before = maps::load_model(state.document()).value_or(maps::MapModel{}).places.size();
  std::vector<double> ticks;
  do {
    const auto start = Clock::now();
    app.update(state);
    (void)state.document().commit();
    ticks.push_back(ms_since(start));
  } while (app.needs_tick() && ticks.size() < 1000);
  const std::size_t after = maps::load_model(state.document()).value_or(maps::MapModel{}).places.size();
  double total = 0;
  for (const double ms : ticks) total += ms;
  std::printf(
      "forgetting old answers' places: %zu to %zu places in %zu ticks, %.1f ms in all; the first tick "
      "(reading the model) %.1f ms, the longest after it %.1f ms\n",
      before, after, ticks.size(), total, ticks.front(),
      ticks.size() > 1 ? *std::max_element(ticks.begin() + 1, ticks.end()) : 0.0);
  // The document closes (its snapshot written, the file rebuilt when it wastes room) and is
  // opened again in a fresh process, as at the next start.
  state.document() = kdoc::Document{};
  std::printf("after forgetting and closing: file %.1f MB\n", static_cast<double>(fs::file_size(copy)) / 1e6);
  support::TempDir out("kavra-bench-year-forgotten");
  support::ChildProcess child(fs::canonical("/proc/self/exe"), {"--reopen-only", copy.string()}, {}, out.path());
  const auto status = child.wait_for(std::chrono::minutes(2));
  std::printf("after forgetting, %s%s", status == 0 ? "" : "(the reopen failed) ", child.stdout_text().c_str());
}

// The reopen alone, in this fresh process, with its pieces.
int reopen_only(const fs::path& file) {
  const bool checked = pages_checked_at_opening(file);
  const auto start = Clock::now();
  auto doc = kavra_ui::persist::open_file(file);
  const double reopen_ms = ms_since(start);
  if (!doc) return 1;
  std::printf("reopen: %.1f ms\n", reopen_ms);
  print_reopen_pieces(file, checked);
  return 0;
}

int reopen_and_measure(const fs::path& file, int argc, char** argv) {
  const long before = resident_kib();
  const bool checked = pages_checked_at_opening(file);
  const auto start = Clock::now();
  auto doc = kavra_ui::persist::open_file(file);
  const double reopen_ms = ms_since(start);
  if (!doc) {
    std::fprintf(stderr, "cannot reopen: %s\n", doc.error().message.c_str());
    return 1;
  }
  const long after = resident_kib();
  reopened = std::move(*doc);
  const auto model = maps::load_model(*reopened);
  std::printf("file: %.1f MB\n", static_cast<double>(fs::file_size(file)) / 1e6);
  std::printf("reopen: %.1f ms (target <= 150 ms)\n", reopen_ms);
  std::printf("resident after reopen: %.1f MiB (%.1f MiB before it; target <= 80 MiB)\n", after / 1024.0,
              before / 1024.0);
  std::printf("places: %zu\n", model ? model->places.size() : 0);
  print_reopen_pieces(file, checked);
  print_forgetting(file);
  std::fflush(stdout);
  BENCHMARK(BM_LoadModelFull)->Unit(benchmark::kMicrosecond);
  BENCHMARK(BM_ReadBackIdle)->Unit(benchmark::kMicrosecond);
  BENCHMARK(BM_ReadBackAfterSmallChange)->Unit(benchmark::kMicrosecond);
  BENCHMARK(BM_AppReadBackAfterSmallChange)->Unit(benchmark::kMicrosecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t days = 365;
  std::optional<std::size_t> saved;
  std::optional<fs::path> file;
  std::vector<char*> rest{argv[0]};
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--reopen-only" && i + 1 < argc) return reopen_only(argv[i + 1]);
    if (arg == "--reopen" && i + 1 < argc) {
      std::vector<char*> bench_args{argv[0]};
      for (int j = i + 2; j < argc; ++j) bench_args.push_back(argv[j]);
      int n = static_cast<int>(bench_args.size());
      return reopen_and_measure(argv[i + 1], n, bench_args.data());
    }
    if (arg == "--days" && i + 1 < argc) {
      days = std::strtoul(argv[++i], nullptr, 10);
    } else if (arg == "--saved" && i + 1 < argc) {
      saved = std::strtoul(argv[++i], nullptr, 10);
    } else if (arg == "--file" && i + 1 < argc) {
      file = argv[++i];
    } else {
      rest.push_back(argv[i]);
    }
  }
  std::optional<support::TempDir> dir;
  if (!file) {
    dir.emplace("kavra-bench-year");
    file = *dir / "document.sqlite";
  }
  if (!fs::exists(*file)) saved ? write_saved_places(*file, *saved) : write_history(*file, days);

  std::vector<std::string> args{"--reopen", file->string()};
  for (std::size_t i = 1; i < rest.size(); ++i) args.emplace_back(rest[i]);
  support::TempDir out("kavra-bench-year-out");
  support::ChildProcess child(fs::canonical("/proc/self/exe"), args, {}, out.path());
  const auto status = child.wait_for(std::chrono::minutes(10));
  std::fputs(child.stdout_text().c_str(), stdout);
  std::fputs(child.stderr_text().c_str(), stderr);
  return status == 0 ? 0 : 1;
}
