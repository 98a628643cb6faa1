#pragma once
// Applications for the shell tests: the scenario build, and a harness around one with a real
// in-memory document and a clock the test moves.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <utility>

#include "app/object/maps_app.h"
#include "doc/actions.h"
#include "doc/model_store.h"
#include "kavra_ui/app/state.h"
#include "kavra_ui/persist/persist.h"
#include "model/model.h"
#include "sample/sample_basemap.h"
#include "sample/sample_data.h"
#include "tiles/tile_layer.h"

namespace maps::app::testing {

using namespace std::chrono_literals;

inline Place place(std::string id, std::string name, double lat, double lon,
                   PlaceCategory category = PlaceCategory::Cafe) {
  return new_place(id, name, category, "", lat, lon);
}

inline Poi poi(std::string id, double lat = 0.0, double lon = 0.0, std::string name = "") {
  Poi p;
  p.id = std::move(id);
  p.name = std::move(name);
  p.lat = lat;
  p.lon = lon;
  return p;
}

// The default model with two places a few hundred metres apart.
inline MapModel model_with_places() {
  MapModel model = default_model();
  model.places = {place("p1", "Cafe Luitpold", 48.145, 11.575), place("p2", "Bar Centrale", 48.135, 11.57)};
  return model;
}

// An application as the scenario builds make it: no tile worker, the map navigation open.
inline MapsApp app_of(MapModel model, SampleBasemap basemap = {}, bool live = false) {
  return maps_app_from_parts(std::move(model), std::move(basemap), tile_layer_without_worker(), true, live);
}

// The sample scenario: the sample model on the generated street map.
inline MapsApp scenario_app(SampleBasemap basemap = sample_basemap()) {
  return app_of(sample_model(), std::move(basemap));
}

// The document file at `path` as a run of the application opens it.
inline kavra_ui::app::State state_on_file(const std::filesystem::path& path) {
  auto document = kavra_ui::persist::open_file(path);
  EXPECT_TRUE(document.has_value()) << document.error().message;
  return kavra_ui::app::State(std::move(document).value_or(kavra_ui::doc::Document{}));
}

class AppHarness {
 public:
  explicit AppHarness(MapModel model = default_model(), bool live = false, SampleBasemap basemap = {})
      : app(app_of(std::move(model), std::move(basemap), live)) {
    app.now = [this] { return clock; };
  }
  AppHarness(const AppHarness&) = delete;
  AppHarness& operator=(const AppHarness&) = delete;

  void tick() { app.update(state); }
  // A tick as the launcher runs it: the document's open transaction is committed afterwards.
  // Check the results (ASSERT_TRUE), so that a failure stops the test there.
  [[nodiscard]] ::testing::AssertionResult tick_and_commit() {
    tick();
    if (auto committed = state.document().commit(); !committed) {
      return ::testing::AssertionFailure() << "the tick's commit failed: " << committed.error().message;
    }
    return ::testing::AssertionSuccess();
  }
  [[nodiscard]] ::testing::AssertionResult send(net::ServiceReply reply) {
    if (!app.result_tx.send(std::move(reply))) return ::testing::AssertionFailure() << "the result channel is closed";
    return ::testing::AssertionSuccess();
  }
  void advance(std::chrono::milliseconds by) { clock += by; }

  // What the document holds now.
  MapModel stored() const { return load_model(state.document()).value_or(MapModel{}); }
  // Another writer of the document: applies the action outside the application.
  void write_elsewhere(const MapsAction& action) {
    apply_action(action, state.document());
    (void)state.document().commit();
  }

  kavra_ui::app::State state;
  Instant clock = Instant{} + 1h;
  MapsApp app;
};

}  // namespace maps::app::testing
