#pragma once
// A scenario application with a real in-memory document and a clock the test moves.

#include <chrono>
#include <utility>

#include "app/maps_app.h"
#include "doc/actions.h"
#include "doc/model_store.h"
#include "kavra_ui/app/state.h"
#include "model/model.h"
#include "sample/sample_basemap.h"
#include "tiles/tile_layer.h"

namespace maps::app::testing {

using namespace std::chrono_literals;

inline Place place(std::string id, std::string name, double lat, double lon,
                   PlaceCategory category = PlaceCategory::Cafe) {
  return new_place(id, name, category, "", lat, lon);
}

inline Poi poi(std::string id, double lat = 0.0, double lon = 0.0) {
  Poi p;
  p.id = std::move(id);
  p.lat = lat;
  p.lon = lon;
  return p;
}

class AppHarness {
 public:
  explicit AppHarness(MapModel model = default_model(), bool live = false)
      : app(maps_app_from_parts(std::move(model), SampleBasemap{}, tile_layer_without_worker(), true, live)) {
    app.now = [this] { return clock; };
  }
  AppHarness(const AppHarness&) = delete;
  AppHarness& operator=(const AppHarness&) = delete;

  void tick() { app.update(state); }
  void send(net::ServiceReply reply) { ASSERT_TRUE(app.result_tx.send(std::move(reply))); }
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
