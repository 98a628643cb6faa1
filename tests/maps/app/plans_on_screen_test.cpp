// What the directions show is what is planned and what comes back after a restart: a mode
// switch plans between the endpoints on screen, and journeys that come back leave no older
// road route behind in the document file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app_harness.h"
#include "support/temp_dir.h"

namespace maps::app {
namespace {

using testing::AppHarness;

const Place kMarienplatz = testing::place("marienplatz", "Marienplatz", 48.1374, 11.5755);
const Place kLeopoldstrasse = testing::place("leopoldstrasse", "Leopoldstraße", 48.1620, 11.5860);
const Place kOdeonsplatz = testing::place("odeonsplatz", "Odeonsplatz", 48.1427, 11.5774);

std::vector<TransitJourney> journeys(std::string dep) { return {TransitJourney{std::move(dep), "09:20", 14, 0, {}}}; }

class PlansOnScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    h.state = testing::state_on_file(file());
    ASSERT_TRUE(h.tick_and_commit());
  }
  std::filesystem::path file() const { return dir / "document.sqlite"; }

  void choose(const Place& place, EndpointField field) {
    h.app.start_endpoint_search(endpoint_event::Chosen{place, field});
  }
  void switch_mode(TravelMode mode) { h.app.run_panel_command(panel_command::TravelMode{mode}, h.state); }
  // The router's answer: the provisional route as it stands.
  void answer_route() {
    ASSERT_TRUE(h.app.model.route.has_value());
    ASSERT_TRUE(h.send(net::reply::Route{*h.app.model.route, h.app.plan_generation}));
    ASSERT_TRUE(h.tick_and_commit());
  }
  void answer_transit(std::string dep) {
    ASSERT_TRUE(h.send(net::reply::Transit{journeys(std::move(dep)), h.app.plan_generation}));
    ASSERT_TRUE(h.tick_and_commit());
  }
  // A car route from Marienplatz to Leopoldstraße, answered and stored.
  void plan_car_route() {
    choose(kMarienplatz, EndpointField::Origin);
    choose(kLeopoldstrasse, EndpointField::Destination);
    ASSERT_NO_FATAL_FAILURE(answer_route());
    ASSERT_EQ(h.stored().route->to, kLeopoldstrasse.pos);
  }

  support::TempDir dir{"kavra-maps-plans"};
  AppHarness h;
};

TEST_F(PlansOnScreen, SwitchingToTransitPlansBetweenTheEndpointsShown) {
  ASSERT_NO_FATAL_FAILURE(plan_car_route());
  switch_mode(TravelMode::Transit);
  ASSERT_TRUE(h.tick_and_commit());
  EXPECT_EQ(h.app.model.origin, kMarienplatz.pos);
  EXPECT_EQ(h.app.model.origin_name, "Marienplatz");
  EXPECT_EQ(h.app.model.dest, kLeopoldstrasse.pos);
  EXPECT_EQ(h.app.model.dest_name, "Leopoldstraße");
  EXPECT_EQ(h.app.model.status, "Finding departures…");

  ASSERT_NO_FATAL_FAILURE(answer_transit("09:06"));
  const MapModel stored = h.stored();
  EXPECT_EQ(stored.origin_name, "Marienplatz");
  EXPECT_EQ(stored.dest_name, "Leopoldstraße");
}

TEST_F(PlansOnScreen, SwitchingBackToDrivingRoutesToTheDestinationShown) {
  ASSERT_NO_FATAL_FAILURE(plan_car_route());
  switch_mode(TravelMode::Transit);
  ASSERT_NO_FATAL_FAILURE(answer_transit("09:06"));
  choose(kOdeonsplatz, EndpointField::Destination);
  ASSERT_NO_FATAL_FAILURE(answer_transit("09:12"));
  switch_mode(TravelMode::Car);
  ASSERT_TRUE(h.app.model.route.has_value());
  EXPECT_EQ(h.app.model.route->from, kMarienplatz.pos);
  EXPECT_EQ(h.app.model.route->to, kOdeonsplatz.pos) << "not the older route's destination";
  ASSERT_TRUE(h.tick_and_commit());
  EXPECT_EQ(h.app.model.dest_name, "Odeonsplatz");
}

// Journeys asked for and driving asked for right after, before the next update: the road
// route is what was asked last, and a router that fails leaves its estimate on screen.
TEST_F(PlansOnScreen, DrivingAskedRightAfterTransitKeepsItsEstimateWhenTheRouterFails) {
  ASSERT_NO_FATAL_FAILURE(plan_car_route());
  switch_mode(TravelMode::Transit);
  switch_mode(TravelMode::Car);
  ASSERT_TRUE(h.tick_and_commit());
  ASSERT_TRUE(h.app.model.route.has_value());
  const Route estimate = *h.app.model.route;
  ASSERT_TRUE(h.send(net::reply::Route{std::unexpected("timed out"), h.app.plan_generation}));
  ASSERT_TRUE(h.tick_and_commit());
  EXPECT_EQ(h.app.model.status, "Routing failed (offline estimate shown): timed out");
  EXPECT_EQ(h.app.model.route, estimate);
  ASSERT_TRUE(h.stored().route.has_value()) << "the last good route stays stored";
  EXPECT_EQ(h.stored().route->to, kLeopoldstrasse.pos);
}

// A plan another writer stored since the last update comes with its endpoints, also when a
// local action that stores none is dispatched first.
TEST_F(PlansOnScreen, AnotherWritersPlanShowsWithItsOwnEndpoints) {
  ASSERT_NO_FATAL_FAILURE(plan_car_route());
  const Route other = estimate_route(kOdeonsplatz.pos, kMarienplatz.pos, TravelMode::Car);
  h.write_elsewhere(SetRoute{other, kOdeonsplatz.pos, "Odeonsplatz", kMarienplatz.pos, "Marienplatz", TravelMode::Car});
  h.app.dispatch_action(h.state, CommitSearch{"cafe"});
  EXPECT_EQ(h.app.model.route, other);
  EXPECT_EQ(h.app.model.origin_name, "Odeonsplatz");
  EXPECT_EQ(h.app.model.dest_name, "Marienplatz");
  ASSERT_TRUE(h.tick_and_commit());
  EXPECT_EQ(h.app.model.origin, kOdeonsplatz.pos);
  EXPECT_EQ(h.app.model.dest, kMarienplatz.pos);
  EXPECT_EQ(h.app.model.dest_name, "Marienplatz");
}

TEST_F(PlansOnScreen, ARestartShowsTheJourneysWithoutTheOlderRoute) {
  ASSERT_NO_FATAL_FAILURE(plan_car_route());
  switch_mode(TravelMode::Transit);
  ASSERT_TRUE(h.tick_and_commit());
  {
    // Killed while the departures are being found: the last plan that came back returns,
    // under the mode it was planned for.
    AppHarness restarted;
    restarted.state = testing::state_on_file(file());
    restarted.tick();
    ASSERT_TRUE(restarted.app.model.route.has_value());
    EXPECT_EQ(restarted.app.model.route->to, kLeopoldstrasse.pos);
    EXPECT_EQ(restarted.app.model.mode, TravelMode::Car);
    EXPECT_TRUE(restarted.app.model.transit.empty());
  }
  ASSERT_NO_FATAL_FAILURE(answer_transit("09:06"));
  AppHarness restarted;
  restarted.state = testing::state_on_file(file());
  restarted.tick();
  EXPECT_FALSE(restarted.app.model.route.has_value()) << "the road route was not on screen";
  EXPECT_EQ(restarted.app.model.transit, journeys("09:06"));
  EXPECT_EQ(restarted.app.model.mode, TravelMode::Transit);
  EXPECT_EQ(restarted.app.model.dest_name, "Leopoldstraße");
}

}  // namespace
}  // namespace maps::app
