// Locate with live services on: the shell's request runs the location worker against a test
// portal on a private bus, and its outcome comes back through the update. The web services
// that a fix leads to answer from a local server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <optional>
#include <thread>

#include "app_harness.h"
#include "support/local_http_server.h"
#include "support/private_bus.h"
#include "support/service_endpoints.h"
#include "support/test_portal.h"

namespace maps::app {
namespace {

using namespace std::chrono_literals;
using kavra_ui::app::ActionInput;
using kavra_ui::app::ActionOutcome;
using kavra_ui::app::InvocationOutcome;
using test::PortalEvent;
using test::PortalScript;
using test::TestPortal;
using testing::AppHarness;
using Kind = PortalEvent::Kind;

// Runs the locate action with live services against a test portal on a private bus, and answers
// the web requests that follow from a fix with a local server. That server returns a name for
// /reverse and 503 for every other path. The fixture builds the harness in an optional, so a test
// can destroy the app while a worker still runs. Each test starts its own TestPortal from a
// PortalScript. await_outcome ticks until the location request ends, settle ticks until no web
// request is in flight, and targets lists the request targets the server saw.
constexpr LatLon kFix{48.137, 11.575};
// Upper bound for every polling loop below.
constexpr auto kGiveUp = 20s;
// Passed with the in-context invocation and later used to collect its result.
const kavra_ui::app::InvocationToken kToken{7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7};

// Every script delivers the same fix at kFix; only the events after the start differ.
PortalScript answering(std::vector<PortalEvent> events) {
  PortalScript script;
  script.after_start = std::move(events);
  script.fix = LocationFix{kFix.lat, kFix.lon, 8.0};
  return script;
}

// The event sequence the tests use for a successful locate.
PortalScript granted() { return answering({{Kind::ReplyToStart}, {Kind::Respond}, {Kind::Update}}); }

class LiveLocate : public ::testing::Test {
 protected:
  LiveLocate() {
    http.server().Get(".*", [](const httplib::Request& req, httplib::Response& res) {
      if (req.path == "/reverse") {
        res.set_content(R"({"name": "Marienplatz 8"})", "application/json");
      } else {
        res.status = 503;
        res.set_content("{}", "application/json");
      }
    });
    http.start();
    net::point_services_at(http.base_url());
    // Built through emplace so a test can reset the harness later while the worker runs on.
    h.emplace(default_model(), true);
    // Points the location worker at the private bus, with a 10 s fix timeout that individual tests
    // can shorten.
    h->app.location_settings = LocationSettings{bus.address(), 10s};
    // Moved away from kFix, so centring on the fix is observable.
    h->app.model.center = LatLon{48.0, 11.0};
    h->tick();
  }

  MapsApp& app() { return h->app; }

  // Ticks until the location request has ended, then answers whether it did.
  bool await_outcome() {
    const auto give_up = std::chrono::steady_clock::now() + kGiveUp;
    while (app().locating && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(5ms);
      h->tick();
    }
    return !app().locating;
  }

  // Ticks until every web request in flight has been answered.
  [[nodiscard]] ::testing::AssertionResult settle() {
    const auto give_up = std::chrono::steady_clock::now() + kGiveUp;
    while (app().in_flight > 0 && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(5ms);
      h->tick();
    }
    if (app().in_flight > 0) {
      return ::testing::AssertionFailure() << app().in_flight << " requests still in flight after the wait";
    }
    return ::testing::AssertionSuccess();
  }

  std::vector<std::string> targets() const {
    std::vector<std::string> out;
    for (const auto& request : http.requests()) out.push_back(request.target);
    return out;
  }

  // Destroyed in reverse order: h goes first, then the server, then the bus.
  kavra_test::PrivateBus bus;
  kavra_test::LocalHttpServer http;
  std::optional<AppHarness> h;
};

// Before the outcome the status reads "Locating…", a location receiver is open, and needs_tick
// asks the shell to keep ticking although no web request is counted.
TEST_F(LiveLocate, TheMyLocationControlCentresTheMapOnTheFixAndNamesIt) {
  TestPortal portal(bus.address(), granted());
  app().activate_map_control(2);
  EXPECT_EQ(app().model.status, "Locating…");
  EXPECT_TRUE(app().location_rx.has_value());
  EXPECT_EQ(app().in_flight, 0u) << "a location request is not a web request";
  EXPECT_TRUE(app().needs_tick());

  ASSERT_TRUE(await_outcome());
  EXPECT_FALSE(app().location_rx.has_value());
  EXPECT_EQ(app().model.center, kFix);
  EXPECT_EQ(app().model.origin, kFix);
  EXPECT_EQ(app().model.origin_name, "Current location");
  EXPECT_EQ(app().model.status, "Located");
  // The fix starts a reverse-geocoding request; its target writes lat and lon with six decimals.
  EXPECT_EQ(app().in_flight, 1u) << "the fix is reverse geocoded";

  ASSERT_TRUE(settle());
  EXPECT_THAT(targets(), ::testing::ElementsAre(::testing::StartsWith("/reverse?lat=48.137000&lon=11.575000&")));
  EXPECT_EQ(app().model.origin_name, "Marienplatz 8");
  EXPECT_EQ(app().model.status, "Located");
  // The named position outlives the read-back of the document.
  h->tick();
  EXPECT_EQ(app().model.origin, kFix);
  EXPECT_EQ(app().model.origin_name, "Marienplatz 8");
  EXPECT_EQ(app().model.center, kFix);
  // The worker closes the portal session exactly once.
  EXPECT_THAT(portal.calls_of("Close"), ::testing::SizeIs(1));
}

struct PlanCase {
  std::string name;
  TravelMode mode;
  std::string status;   // right after the fix
  std::string target;   // the planning request, from the fix to the destination
  std::string failure;  // the status once the service has failed
};

class LocateWithDestination : public LiveLocate, public ::testing::WithParamInterface<PlanCase> {};

// With a destination set, the fix starts two web requests: the reverse geocoding and the plan from
// the fix. The server answers the plan with 503, so the status must end in the mode's failure text
// while the origin stays at the fix.
TEST_P(LocateWithDestination, PlansFromTheFix) {
  const auto& c = GetParam();
  TestPortal portal(bus.address(), granted());
  app().model.mode = c.mode;
  app().model.dest = LatLon{48.2, 11.6};
  app().model.dest_name = "Work";
  app().start_locate();
  ASSERT_TRUE(await_outcome());
  EXPECT_EQ(app().model.status, c.status);
  EXPECT_EQ(app().in_flight, 2u);
  if (c.mode != TravelMode::Transit) {
    ASSERT_TRUE(app().model.route.has_value());
    EXPECT_EQ(app().model.route->from, kFix);
  }
  ASSERT_TRUE(settle());
  EXPECT_THAT(targets(), ::testing::Contains(::testing::StartsWith(c.target)));
  EXPECT_EQ(app().model.status.rfind(c.failure, 0), 0u) << app().model.status;
  EXPECT_EQ(app().model.origin, kFix);
}

// Road-routing targets put lon before lat, while the planner's fromPlace and toPlace put lat
// first.
INSTANTIATE_TEST_SUITE_P(
    Modes, LocateWithDestination,
    ::testing::Values(
        PlanCase{"Car", TravelMode::Car, "Routing…", "/route/v1/driving/11.575000,48.137000;11.600000,48.200000?",
                 "Routing failed (offline estimate shown): "},
        PlanCase{"Foot", TravelMode::Foot, "Routing…", "/route/v1/foot/11.575000,48.137000;11.600000,48.200000?",
                 "Routing failed (offline estimate shown): "},
        PlanCase{"Transit", TravelMode::Transit, "Finding departures…",
                 "/api/v1/plan?fromPlace=48.137000,11.575000&toPlace=48.200000,11.600000&", "Transit lookup failed: "}),
    [](const auto& info) { return info.param.name; });

// A portal that fails the request, and the text the status and the shell's invocation get.
struct FailureCase {
  std::string name;
  std::optional<PortalScript> portal;  // none: nobody serves the portal on the bus
  // Replaces the 10 s fix timeout for this case.
  std::chrono::milliseconds fix_timeout;
  std::string error;  // the worker's text, or its beginning when `prefix_only`
  bool prefix_only = false;
};

class LocateFailure : public LiveLocate, public ::testing::WithParamInterface<FailureCase> {};

// The in-context invocation is accepted at once, but its result becomes available only after the
// outcome. That result is an error whose JSON message is the same text the status shows after the
// fixed prefix. The origin and centre stay as they were, and no web request is made.
TEST_P(LocateFailure, ShowsWhyAndFailsTheInvocation) {
  const auto& c = GetParam();
  std::optional<TestPortal> portal;
  if (c.portal) portal.emplace(bus.address(), *c.portal);
  app().location_settings.fix_timeout = c.fix_timeout;
  const MapModel before = app().model;
  const InvocationOutcome accepted =
      app().handle_action_in_context(kToken, ActionInput::Plain, "maps.locate", {}, h->state);
  ASSERT_EQ(accepted.kind, InvocationOutcome::Kind::Accepted);
  EXPECT_FALSE(app().take_invocation_result(kToken).has_value()) << "no result before the outcome";

  ASSERT_TRUE(await_outcome());
  const std::string& status = app().model.status;
  const std::string shown = "Location unavailable — " + c.error;
  if (c.prefix_only) {
    EXPECT_EQ(status.rfind(shown, 0), 0u) << status;
    EXPECT_GT(status.size(), shown.size()) << "the client's own words follow";
  } else {
    EXPECT_EQ(status, shown);
  }
  EXPECT_EQ(app().model.origin, before.origin);
  EXPECT_EQ(app().model.center, before.center);
  EXPECT_EQ(app().in_flight, 0u);

  const auto result = app().take_invocation_result(kToken);
  ASSERT_TRUE(result.has_value());
  ASSERT_FALSE(result->has_value());
  const auto failure = nlohmann::json::parse(result->error());
  EXPECT_EQ(failure["code"], "location_unavailable");
  EXPECT_EQ(status, "Location unavailable — " + failure["message"].get<std::string>());
  EXPECT_FALSE(app().take_invocation_result(kToken).has_value()) << "a result is handed over once";
  EXPECT_TRUE(http.requests().empty());
}

// NoPortal starts no TestPortal, so only the start of the text is fixed. NoFixInTime never sends
// an update and shortens the timeout to 300 ms. SessionEndedWithoutFix closes the session without
// an update.
INSTANTIATE_TEST_SUITE_P(
    Portals, LocateFailure,
    ::testing::Values(FailureCase{"Refused",
                                  answering({{Kind::ReplyToStart}, {Kind::Respond, 1}, {Kind::CloseSession}}), 10s,
                                  "permission denied"},
                      FailureCase{"NoPortal", std::nullopt, 10s, "location portal unavailable: ", true},
                      FailureCase{"NoFixInTime", answering({{Kind::ReplyToStart}, {Kind::Respond}}), 300ms,
                                  "timed out waiting for a location fix"},
                      FailureCase{"SessionEndedWithoutFix",
                                  answering({{Kind::ReplyToStart}, {Kind::Respond}, {Kind::CloseSession}}), 10s,
                                  "no location fix available"}),
    [](const auto& info) { return info.param.name; });

// Delaying the reply to the start by 300 ms keeps the first request pending. A second plain action
// then returns an Error, and an in-context one is Refused with the same text. The start_locate
// made during that time opens no second session. Only after the outcome does a new start open a
// session, on a different path.
TEST_F(LiveLocate, OneRequestAtATimeThenANewSession) {
  TestPortal portal(bus.address(), answering({{Kind::ReplyToStart, 0, 300ms}, {Kind::Respond}, {Kind::Update}}));
  EXPECT_EQ(app().handle_action(ActionInput::Plain, "maps.locate", {}, h->state).kind, ActionOutcome::Kind::Handled);
  const ActionOutcome again = app().handle_action(ActionInput::Plain, "maps.locate", {}, h->state);
  EXPECT_EQ(again.kind, ActionOutcome::Kind::Error);
  EXPECT_EQ(again.error, "A location request is already in progress");
  const InvocationOutcome invoked =
      app().handle_action_in_context(kToken, ActionInput::Plain, "maps.locate", {}, h->state);
  EXPECT_EQ(invoked,
            (InvocationOutcome{InvocationOutcome::Kind::Refused, "A location request is already in progress"}));
  app().start_locate();
  ASSERT_TRUE(await_outcome());
  EXPECT_EQ(app().model.status, "Located");
  EXPECT_THAT(portal.calls_of("CreateSession"), ::testing::SizeIs(1));

  app().start_locate();
  EXPECT_EQ(app().model.status, "Locating…");
  ASSERT_TRUE(await_outcome());
  EXPECT_EQ(app().model.status, "Located");
  const auto sessions = portal.calls_of("CreateSession");
  ASSERT_THAT(sessions, ::testing::SizeIs(2));
  EXPECT_NE(sessions[0].returned_path, sessions[1].returned_path);
  // Each fix starts a reverse-geocoding request, so the test waits for those too.
  ASSERT_TRUE(settle());
}

// The harness is destroyed while the worker waits 200 ms for its reply. Without ticking, the test
// only waits for the portal to see exactly one Close from the worker.
TEST_F(LiveLocate, AClosedApplicationLetsTheWorkerEndItsSession) {
  TestPortal portal(bus.address(), answering({{Kind::ReplyToStart, 0, 200ms}, {Kind::Respond}, {Kind::Update}}));
  app().start_locate();
  h.reset();
  const auto give_up = std::chrono::steady_clock::now() + kGiveUp;
  while (portal.calls_of("Close").empty() && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_THAT(portal.calls_of("Close"), ::testing::SizeIs(1));
}

}  // namespace
}  // namespace maps::app
