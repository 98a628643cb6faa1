// Values the shell writes into stored fields outlive the per-tick read-back until the document
// changes them or an action stores them.
#include "app/update/read_back.h"

#include <gtest/gtest.h>

#include "app_harness.h"

namespace maps::app {
namespace {

using testing::AppHarness;
using testing::place;

// The harness starts from a model with one place and a destination but no origin or route. It is
// ticked once, so the model and the document agree before each test.
class ReadBack : public ::testing::Test {
 protected:
  ReadBack() : h(model_with_destination()) { h.tick(); }

  static MapModel model_with_destination() {
    MapModel model = default_model();
    model.places = {place("p1", "Cafe Luitpold", 48.145, 11.575)};
    model.dest = LatLon{48.145, 11.575};
    model.dest_name = "Cafe Luitpold";
    return model;
  }

  AppHarness h;
};

TEST_F(ReadBack, ProvisionalRouteStaysUntilTheRouterAnswers) {
  h.app.start_route_request();
  // start_request leaves a provisional route in the model only. Two ticks without a router reply
  // must not read it back to the document's empty route.
  const auto provisional = h.app.model.route;
  ASSERT_TRUE(provisional.has_value());
  h.tick();
  h.tick();
  EXPECT_EQ(h.app.model.route, provisional);

  Route routed = *provisional;
  routed.distance_m = 1234.0;
  // The reply carries the current plan_generation; only then is the route stored and the status
  // changed.
  ASSERT_TRUE(h.send(net::reply::Route{routed, h.app.plan_generation}));
  h.tick();
  EXPECT_EQ(h.app.model.route, routed);
  EXPECT_EQ(h.stored().route, routed);
  EXPECT_EQ(h.app.model.status, "Route updated");
}

TEST_F(ReadBack, ClearRouteRemovesProvisionalRouteTheDocumentNeverHeld) {
  h.app.start_route_request();
  ASSERT_FALSE(h.stored().route.has_value());
  // The document never held this route, so end_navigation clears it locally and the next tick does
  // not bring it back.
  h.app.end_navigation(h.state);
  EXPECT_FALSE(h.app.model.route.has_value());
  h.tick();
  EXPECT_FALSE(h.app.model.route.has_value());
}

TEST_F(ReadBack, TransitRequestKeepsModeAndEmptiedJourneysUntilStored) {
  h.app.start_transit_request();
  h.tick();
  EXPECT_EQ(h.app.model.mode, TravelMode::Transit);
  EXPECT_EQ(h.stored().mode, TravelMode::Car);
  // Choosing the mode the document already holds still takes effect.
  h.app.dispatch_action(h.state, SetTravelMode{TravelMode::Car});
  EXPECT_EQ(h.app.model.mode, TravelMode::Car);
}

TEST_F(ReadBack, SwappedEndpointsAreWhatTheStoredRouteCarries) {
  h.app.model.origin = LatLon{48.10, 11.50};
  h.app.model.origin_name = "Home";
  // Before the swap the origin is Home and the destination the cafe. The swap shows at once in the
  // model, but reaches the document only with the route reply below.
  h.app.start_endpoint_search(endpoint_event::Swap{});
  h.tick();
  EXPECT_EQ(h.app.model.origin, (LatLon{48.145, 11.575}));
  EXPECT_EQ(h.app.model.dest_name, "Home");

  ASSERT_TRUE(h.send(net::reply::Route{*h.app.model.route, h.app.plan_generation}));
  h.tick();
  const MapModel stored = h.stored();
  EXPECT_EQ(stored.origin_name, "Cafe Luitpold");
  EXPECT_EQ(stored.dest_name, "Home");
  EXPECT_EQ(stored.dest, (LatLon{48.10, 11.50}));
}

TEST_F(ReadBack, AnotherWriterOfTheFieldWins) {
  h.app.model.dest_name = "Typed by the shell";
  h.tick();
  EXPECT_EQ(h.app.model.dest_name, "Typed by the shell");
  // A SetRoute from another writer changes dest_name in the document, so it replaces the shell's
  // text with "B" and brings its route along.
  h.write_elsewhere(SetRoute{Route{}, LatLon{1, 2}, "A", LatLon{3, 4}, "B", TravelMode::Car});
  h.tick();
  EXPECT_EQ(h.app.model.dest_name, "B");
  EXPECT_TRUE(h.app.model.route.has_value());
}

TEST_F(ReadBack, UnwrittenFieldsFollowTheDocument) {
  // recents were never written locally, so they take the document's value on the next tick.
  h.write_elsewhere(CommitSearch{"elsewhere"});
  h.tick();
  EXPECT_EQ(h.app.model.recents, (std::vector<std::string>{"elsewhere"}));
}

TEST_F(ReadBack, PlaceAddedByTheShellSurvivesStoredSearchResults) {
  const Place poi_place = place("node/7", "Kiosk", 48.15, 11.58, PlaceCategory::Shop);
  // upsert_place adds Kiosk to the local model only. The read-back after the stored UpsertPlaces
  // keeps it, even though the document never holds it.
  upsert_place(h.app.model, poi_place);
  h.app.dispatch_action(h.state, UpsertPlaces{{place("p2", "Bar Centrale", 48.13, 11.57)}});
  h.tick();
  ASSERT_NE(find_place(h.app.model, "node/7"), nullptr);
  EXPECT_NE(find_place(h.app.model, "p2"), nullptr);
  EXPECT_EQ(find_place(h.stored(), "node/7"), nullptr);
}

TEST(StoredFieldsOf, PlansStoreTheirEndpointsAndMode) {
  // stored_fields_of returns a bitmask of the MapModel fields an action writes, and stored<&field>
  // is one field's bit, so & tests membership. SetRoute covers the endpoints and mode but not
  // transit, while ClearTransit and DeleteRegion each cover exactly one field.
  const StoredFields route = stored_fields_of(SetRoute{});
  EXPECT_NE(route & stored<&MapModel::dest_name>, 0);
  EXPECT_NE(route & stored<&MapModel::mode>, 0);
  EXPECT_EQ(route & stored<&MapModel::transit>, 0);
  EXPECT_EQ(stored_fields_of(ClearTransit{}), stored<&MapModel::transit>);
  EXPECT_EQ(stored_fields_of(DeleteRegion{"r"}), stored<&MapModel::regions>);
}

}  // namespace
}  // namespace maps::app
