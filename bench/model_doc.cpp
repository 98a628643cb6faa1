// The model in the document: load_model as every UI tick ran it, for the document save_model
// writes for a big model and for one of the sample model's size; the read-back a tick runs
// now (the reader that follows the document) after no change, after a small one and after a
// new route; the route plan read alone, readable and not; an idle tick of the sample
// application; and each of the thirteen actions applied to the big document in memory
// through the executor.

#include <benchmark/benchmark.h>

#include <array>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/object/maps_app.h"
#include "doc/access.h"
#include "doc/actions.h"
#include "doc/model_reader.h"
#include "doc/model_store.h"
#include "kavra_actions/executor.h"
#include "kavra_actions/registry.h"
#include "kavra_ui/app/state.h"
#include "kavra_ui/doc/document.h"
#include "sample/sample_basemap.h"
#include "sample/sample_data.h"
#include "support/doc_models.h"
#include "tiles/tile_layer.h"

namespace {

using maps::MapsAction;
namespace doc_models = maps::doc_models;

kavra_ui::doc::Document saved(const maps::MapModel& model) {
  kavra_ui::doc::Document doc;
  maps::save_model(doc, model);
  (void)doc.commit();
  return doc;
}

// The saved model's root map; none, and the run skipped, where the document has none.
std::optional<kavra_ui::doc::ObjId> model_root(benchmark::State& state, const kavra_ui::doc::Document& doc) {
  auto root = maps::get_map(doc, kavra_ui::doc::ROOT, maps::kRootKey);
  if (!root) state.SkipWithError("the saved model has no root");
  return root;
}

void load(benchmark::State& state, const maps::MapModel& model) {
  const kavra_ui::doc::Document doc = saved(model);
  for (auto _ : state) {
    auto loaded = maps::load_model(doc);
    benchmark::DoNotOptimize(loaded);
  }
}

void BM_LoadModelBig(benchmark::State& state) { load(state, doc_models::big_model()); }
void BM_LoadModelSampleSized(benchmark::State& state) { load(state, doc_models::sample_sized_model()); }
BENCHMARK(BM_LoadModelBig)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadModelSampleSized)->Unit(benchmark::kMicrosecond);

void BM_ReadBackBigUnchanged(benchmark::State& state) {
  const kavra_ui::doc::Document doc = saved(doc_models::big_model());
  maps::ModelReader reader;
  (void)reader.read(doc);
  for (auto _ : state) benchmark::DoNotOptimize(reader.read(doc));
}
BENCHMARK(BM_ReadBackBigUnchanged)->Unit(benchmark::kMicrosecond);

// A saved-place toggle, left open so that every run writes the same, then read back.
void BM_ReadBackBigAfterASavedToggle(benchmark::State& state) {
  kavra_ui::doc::Document doc = saved(doc_models::big_model());
  maps::ModelReader reader;
  (void)reader.read(doc);
  bool saved_now = false;
  for (auto _ : state) {
    state.PauseTiming();
    maps::doc_set_place_saved(doc, "place-010", saved_now = !saved_now);
    state.ResumeTiming();
    benchmark::DoNotOptimize(reader.read(doc));
  }
}
BENCHMARK(BM_ReadBackBigAfterASavedToggle)->Unit(benchmark::kMicrosecond);

// A new route stored in its plan (the same path, its ends swapped at every run), then read
// back: the dearest edit a tick meets, one plan of the big document parsed again.
void BM_ReadBackBigAfterANewRoute(benchmark::State& state) {
  const maps::MapModel big = doc_models::big_model();
  kavra_ui::doc::Document doc = saved(big);
  maps::ModelReader reader;
  (void)reader.read(doc);
  const auto root = model_root(state, doc);
  if (!root) return;
  const std::array<maps::ActivePlan, 2> plans{
      maps::RoutePlan{*big.route, big.dest, big.dest_name, big.origin, big.origin_name},
      maps::RoutePlan{*big.route, big.origin, big.origin_name, big.dest, big.dest_name}};
  std::size_t next = 0;
  for (auto _ : state) {
    state.PauseTiming();
    maps::put_plan_json(doc, *root, "route_plan", plans[next]);
    next ^= 1;
    state.ResumeTiming();
    benchmark::DoNotOptimize(reader.read(doc));
  }
}
BENCHMARK(BM_ReadBackBigAfterANewRoute)->Unit(benchmark::kMicrosecond);

// The big document's route plan read on its own, once as saved and once with a duration that
// is not finite (stored as null, so the plan does not read): a refusal costs one parse, as a
// plan that reads does.
void BM_ReadRoutePlan(benchmark::State& state) {
  maps::MapModel big = doc_models::big_model();
  if (state.range(0) != 0) big.route->duration_s = std::numeric_limits<double>::infinity();
  const kavra_ui::doc::Document doc = saved(big);
  const auto root = model_root(state, doc);
  if (!root) return;
  if (maps::read_plan_json(doc, *root, "route_plan").has_value() == (state.range(0) != 0)) {
    state.SkipWithError("the plan did not read as this case expects");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(maps::read_plan_json(doc, *root, "route_plan"));
}
BENCHMARK(BM_ReadRoutePlan)->ArgName("not_finite")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The sample application's update with nothing to do: no replies, no timers, the document
// as the last read-back left it.
void BM_IdleTickSampleApp(benchmark::State& state) {
  kavra_ui::app::State app_state;
  auto app = maps::app::maps_app_from_parts(maps::sample_model(), maps::sample_basemap(),
                                            maps::tile_layer_without_worker(), true, false);
  app.update(app_state);
  app.update(app_state);
  for (auto _ : state) app.update(app_state);
}
BENCHMARK(BM_IdleTickSampleApp)->Unit(benchmark::kMicrosecond);

// Two actions of one alternative, applied in turn so that every run changes the document.
std::array<MapsAction, 2> action_pair(int alternative) {
  using namespace maps;
  const MapModel big = doc_models::big_model();
  switch (alternative) {
    case 0:
      return {UpsertPlaces{{doc_models::place(100), doc_models::place(101)}},
              UpsertPlaces{{doc_models::place(100, true), doc_models::place(101, true)}}};
    case 1: return {SetPlaceSaved{"place-010", true}, SetPlaceSaved{"place-010", false}};
    case 2: return {CommitSearch{"Marienplatz"}, CommitSearch{"coffee near me"}};
    case 3: return {ClearRecents{}, CommitSearch{"Hauptbahnhof"}};
    case 4: return {SetTravelMode{TravelMode::Foot}, SetTravelMode{TravelMode::Car}};
    case 5: return {SetTransitTime{{TransitTimeMode::Arrive, 30}}, SetTransitTime{{TransitTimeMode::Depart, 0}}};
    case 6: return {ClearRoute{}, ClearRoute{}};
    case 7:
      return {SetRoute{*big.route, big.origin, big.origin_name, big.dest, big.dest_name, TravelMode::Car},
              SetRoute{*big.route, big.dest, big.dest_name, big.origin, big.origin_name, TravelMode::Bike}};
    case 8:
      return {SetTransit{big.transit, big.origin, big.origin_name, big.dest, big.dest_name},
              SetTransit{big.transit, big.dest, big.dest_name, big.origin, big.origin_name}};
    case 9: return {ClearTransit{}, ClearTransit{}};
    case 10: return {AddRegion{doc_models::region(20)}, DeleteRegion{"region-020"}};
    case 11: return {DeleteRegion{"region-003"}, AddRegion{doc_models::region(3)}};
    default: return {ClearRegions{}, AddRegion{doc_models::region(4)}};
  }
}

void BM_Action(benchmark::State& state) {
  kavra_ui::doc::Document doc = saved(doc_models::big_model());
  const auto actions = action_pair(static_cast<int>(state.range(0)));
  kavra_actions::registry::Registry registry;
  const kavra_actions::action::EncodedAction encoded{std::string(maps::kMapsActionKind), {}};
  const auto transport = kavra_actions::executor::Transport::local(doc.actor_id());
  std::size_t turn = 0;
  for (auto _ : state) {
    auto result = kavra_actions::executor::dispatch_by(
        registry, doc, encoded, std::make_unique<maps::MapsActionObject>(actions[turn++ % 2]), transport);
    benchmark::DoNotOptimize(result);
  }
  const std::string debug = maps::MapsActionObject(actions[0]).debug();
  state.SetLabel(debug.substr(0, debug.find_first_of(" {(")));
}
BENCHMARK(BM_Action)->DenseRange(0, 12)->Unit(benchmark::kMicrosecond);

}  // namespace
BENCHMARK_MAIN();
