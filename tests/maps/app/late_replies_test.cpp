// What the window shows is what the user asked for last: answers of a local geocoder, router
// and planner that come late or out of order are dropped once something else was asked, and a
// failed re-plan leaves the last good plan stored, under its own mode, for the next start.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "app_harness.h"
#include "support/local_http_server.h"
#include "support/service_endpoints.h"
#include "support/temp_dir.h"

namespace maps::app {
namespace {

using namespace std::chrono_literals;
using testing::AppHarness;
namespace pc = panel_command;

// Checks, against a local HTTP server that stands in for the search, routing and planning
// services, that only the newest request's reply reaches the model and the stored document. SetUp
// installs one handler for every GET path. answer_for picks each reply's status, body and delay by
// path, under the fixture's switches slow, cycling_fails and planner_fails_from. Each test drives
// the application through the harness, then calls settle, which ticks until in_flight is zero.
// after_restart opens a second harness on the same document file to read back what was committed.
// The mutex is shared by the server's handler and the test body, since both touch the planner
// bookkeeping.
constexpr LatLon kFrom{48.1374, 11.5755};
// The "Marien" search answers at kFrom and every other search at kTo, so the map centre after a
// search shows whose answer won.
constexpr LatLon kTo{48.1620, 11.5860};

// Builds a one-element result array with lat and lon written as strings; doubled braces are fmt's
// escape for a literal brace.
std::string search_answer(std::string_view name, double lat, double lon) {
  return fmt::format(R"([{{"place_id": 7, "lat": "{}", "lon": "{}", "name": "{}", "display_name": "x"}}])", lat, lon,
                     name);
}

// A route of the profile's own duration, so that the one stored tells which answer it was.
std::string route_answer(double duration) {
  // GeoJSON coordinates run lon before lat. The durations 300, 720 and 2400 used below are
  // distinct, so duration_s names the profile that answered.
  return fmt::format(R"({{"code": "Ok", "routes": [{{"distance": 3100, "duration": {},
      "geometry": {{"type": "LineString", "coordinates": [[{}, {}], [{}, {}]]}}, "legs": [{{"steps": []}}]}}]}})",
                     duration, kFrom.lon, kFrom.lat, kTo.lon, kTo.lat);
}

// One journey whose transfer count is the number of the request it answers.
std::string planner_answer(int request) {
  // The transfers field carries the request number, which the journeys test reads back from the
  // model to find which reply was kept.
  return fmt::format(R"({{"itineraries": [{{"startTime": "2024-05-01T08:15:00Z", "endTime": "2024-05-01T09:02:00Z",
      "duration": 2820, "transfers": {}, "legs": [{{}}]}}]}})",
                     request);
}

// How each service answers: what it says and how late, per request.
struct Answer {
  // Non-200 statuses let a test make a service fail; the body is then "{}".
  int status = 200;
  std::string body;
  // Slept through by the handler before it replies, so a reply to a later request can arrive
  // before this one.
  std::chrono::milliseconds delay{0};
};

// Member order matters: h is declared last, so it is destroyed first, before the temp dir and the
// server it uses.
class LateReplies : public ::testing::Test {
 protected:
  void SetUp() override {
    // Runs on the server's threads, not the test's, which is why answer_for takes the mutex.
    http.server().Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      const Answer answer = answer_for(req);
      std::this_thread::sleep_for(answer.delay);
      res.status = answer.status;
      res.set_content(answer.body, "application/json");
    });
    http.start();
    net::point_services_at(http.base_url());
    // The state is backed by a file in the temp dir, so a later harness opened with after_restart
    // sees what this one committed.
    h.state = testing::state_on_file(file());
    // A first commit must succeed before any test runs, so every test starts from a stored default
    // model.
    ASSERT_TRUE(h.tick_and_commit());
  }

  // Worked delays: "Marien" and the cycling route wait 1500 ms. Driving, walking and any other
  // search answer at once. Planner request n waits max(1000 − 80·n, 0) ms, so request 0 waits 1000
  // ms and request 12 waits 40 ms.
  Answer answer_for(const httplib::Request& req) {
    std::lock_guard lock(mutex);
    if (req.path == "/search") {
      const std::string q = req.get_param_value("q");
      if (q == "Marien") return {200, search_answer("Marienplatz", kFrom.lat, kFrom.lon), slow};
      return {200, search_answer("Leopoldstraße", kTo.lat, kTo.lon)};
    }
    if (req.path.starts_with("/route/v1/driving/")) return {200, route_answer(300)};
    if (req.path.starts_with("/route/v1/cycling/")) {
      if (cycling_fails) return {500, "{}"};
      return {200, route_answer(720), slow};
    }
    if (req.path.starts_with("/route/v1/foot/")) return {200, route_answer(2400)};
    if (req.path == "/api/v1/plan") {
      // Post-increment numbers the first planner request 0, so thirteen requests are numbered 0 to
      // 12.
      const int request = planner_requests++;
      // Recorded under the mutex; the journeys test compares these strings to find the latest time
      // asked for.
      times[request] = req.get_param_value("time");
      // The default of 1000 never triggers in these tests. A value of 1 lets only request 0
      // succeed.
      if (request >= planner_fails_from) return {500, "{}"};
      // Each later request is answered sooner: the answers come back in reverse order.
      return {200, planner_answer(request), std::max(1000ms - 80ms * request, 0ms)};
    }
    // Any path not handled above gets a 503.
    return {503, "{}"};
  }

  // Shared by SetUp and after_restart, so both harnesses open the same document.
  std::filesystem::path file() const { return dir / "document.sqlite"; }

  // Ticks, as the window does, until every request in flight has been answered.
  [[nodiscard]] ::testing::AssertionResult settle() {
    // Polls every 5 ms for up to 20 s. A failing tick_and_commit is returned at once. Once
    // in_flight is zero, one more tick_and_commit runs, and its result is what settle returns.
    const auto give_up = std::chrono::steady_clock::now() + 20s;
    while (h.app.in_flight > 0 && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(5ms);
      if (auto ticked = h.tick_and_commit(); !ticked) return ticked;
    }
    if (h.app.in_flight > 0) {
      return ::testing::AssertionFailure() << h.app.in_flight << " replies still outstanding after 20 s";
    }
    return h.tick_and_commit();
  }

  // Sets both ends from ready-made places, so no search request is made. With both ends set, the
  // app routes in the current mode; on the default model that is the car, answered with 300 s.
  void choose_ends() {
    h.app.start_endpoint_search(endpoint_event::Chosen{testing::place("from", "Marienplatz", kFrom.lat, kFrom.lon),
                                                       EndpointField::Origin});
    h.app.start_endpoint_search(
        endpoint_event::Chosen{testing::place("to", "Leopoldstraße", kTo.lat, kTo.lon), EndpointField::Destination});
  }
  void press(const PanelCommand& command) { h.app.run_panel_command(command, h.state); }

  // The next start of the application on the same document file.
  MapModel after_restart() {
    // Only ticks once, without a commit, so reading the model back writes nothing into the file.
    AppHarness restarted;
    restarted.state = testing::state_on_file(file());
    restarted.tick();
    return restarted.app.model;
  }

  std::mutex mutex;
  // Delay of the "Marien" search and of every successful cycling route.
  std::chrono::milliseconds slow = 1500ms;
  bool cycling_fails = false;
  // Atomic because the handler increments it on server threads while the test reads it without the
  // lock.
  std::atomic<int> planner_requests = 0;
  int planner_fails_from = 1000;
  std::map<int, std::string> times;  // the time each planner request asked for
  kavra_test::LocalHttpServer http;
  support::TempDir dir{"kavra-maps-late"};
  AppHarness h{default_model(), true};
};

// The deadline set to the current clock lets the next tick send the "Marien" search at once. It
// answers after 1500 ms, while the "Leopold" search submitted next answers immediately, so the
// late answer must be dropped.
TEST_F(LateReplies, ALateSearchAnswerDoesNotReplaceTheSearchSubmittedSince) {
  h.app.model.query = "Marien";
  h.app.search_box.deadline = h.clock;
  h.tick();
  ASSERT_EQ(h.app.in_flight, 1u);
  h.app.model.query = "Leopold";
  h.app.submit_search(&h.state);
  ASSERT_TRUE(settle());
  ASSERT_EQ(h.app.model.results.size(), 1u);
  EXPECT_EQ(h.app.model.results[0].name, "Leopoldstraße");
  EXPECT_EQ(h.app.model.center, kTo);
  EXPECT_EQ(h.app.model.status, "1 results for “Leopold”");
}

// The first submission ("Marien") answers 1500 ms late. The edit and the second submission replace
// it, so only Leopoldstraße may remain in the suggestions.
TEST_F(LateReplies, ALateEndpointAnswerDoesNotReplaceTheSuggestionsOfTheTextSince) {
  h.app.start_endpoint_search(endpoint_event::Submitted{"Marien", EndpointField::Destination});
  h.app.start_endpoint_search(endpoint_event::Edited{"Leopold", EndpointField::Destination});
  h.app.start_endpoint_search(endpoint_event::Submitted{"Leopold", EndpointField::Destination});
  ASSERT_TRUE(settle());
  ASSERT_EQ(h.app.endpoint_editor.destination_suggestions.size(), 1u);
  EXPECT_EQ(h.app.endpoint_editor.destination_suggestions[0].name, "Leopoldstraße");
}

TEST_F(LateReplies, TheRouteOfAModeLeftBehindIsDropped) {
  choose_ends();
  ASSERT_TRUE(settle());
  ASSERT_TRUE(h.app.model.route.has_value());
  ASSERT_EQ(h.app.model.route->duration_s, 300.0);
  press(pc::TravelMode{TravelMode::Bike});
  // About half a second of ticks: the cycling route, delayed 1500 ms, is still outstanding when
  // walking is chosen.
  for (int i = 0; i < 50; ++i) {
    std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(h.tick_and_commit());
  }
  press(pc::TravelMode{TravelMode::Foot});
  ASSERT_TRUE(settle());
  EXPECT_EQ(h.app.model.mode, TravelMode::Foot);
  ASSERT_TRUE(h.app.model.route.has_value());
  EXPECT_EQ(h.app.model.route->duration_s, 2400.0) << "the walking route, not the bike's";
  EXPECT_EQ(h.app.model.status, "Route updated");
  const MapModel stored = h.stored();
  EXPECT_EQ(stored.mode, TravelMode::Foot);
  ASSERT_TRUE(stored.route.has_value());
  EXPECT_EQ(stored.route->duration_s, 2400.0);
}

// The transit mode asks once and each of the 12 shifts asks again: 13 requests, and an offset of
// 12 × 15 = 180 min. Replies come back newest first, so the oldest reply arrives last and must not
// win.
TEST_F(LateReplies, JourneysAreThoseOfTheLastTimeAskedForWhateverOrderTheyComeIn) {
  choose_ends();
  press(pc::TravelMode{TravelMode::Transit});
  for (int i = 0; i < 12; ++i) press(pc::ShiftTime{15});
  ASSERT_TRUE(settle());
  ASSERT_EQ(planner_requests.load(), 13);
  EXPECT_EQ(h.app.model.transit_time.offset_min, 180);
  ASSERT_EQ(h.app.model.transit.size(), 1u);
  const int answered = static_cast<int>(h.app.model.transit[0].transfers);
  std::lock_guard lock(mutex);
  // Compares the recorded time strings to find the latest one; the lock is held because the map is
  // written by the server's handler.
  const auto latest = std::ranges::max_element(times, {}, [](const auto& entry) { return entry.second; });
  EXPECT_EQ(times[answered], latest->second) << "journeys of request " << answered << " of 13";
  EXPECT_EQ(h.stored().transit, h.app.model.transit);
}

// The bike route fails, so the window shows a bike estimate. The restart must still find the car
// mode and its 300 s route, because the failed re-route stored nothing over them.
TEST_F(LateReplies, AFailedReRouteKeepsTheStoredRouteUnderItsModeForTheNextStart) {
  cycling_fails = true;
  choose_ends();
  ASSERT_TRUE(settle());
  press(pc::TravelMode{TravelMode::Bike});
  ASSERT_TRUE(settle());
  EXPECT_EQ(h.app.model.mode, TravelMode::Bike);
  EXPECT_EQ(h.app.model.status.rfind("Routing failed (offline estimate shown): ", 0), 0u) << h.app.model.status;
  ASSERT_TRUE(h.app.model.route.has_value());
  EXPECT_EQ(h.app.model.route->mode, TravelMode::Bike) << "the bike's estimate is what the window shows";

  const MapModel restarted = after_restart();
  EXPECT_EQ(restarted.mode, TravelMode::Car);
  ASSERT_TRUE(restarted.route.has_value());
  EXPECT_EQ(restarted.route->duration_s, 300.0);
  EXPECT_EQ(restarted.origin_name, "Marienplatz");
  EXPECT_EQ(restarted.dest_name, "Leopoldstraße");
}

// name becomes the test's name suffix; command is the re-plan that is made to fail.
struct FailedReplan {
  std::string name;
  PanelCommand command;
};

class FailedJourneysReplan : public LateReplies, public ::testing::WithParamInterface<FailedReplan> {};

TEST_P(FailedJourneysReplan, KeepsTheJourneysAndTheirEndpointsForTheNextStart) {
  // Only planner request 0 succeeds, and every cycling request fails, so both commands in the
  // cases below fail.
  planner_fails_from = 1;
  cycling_fails = true;
  choose_ends();
  ASSERT_TRUE(settle());
  press(pc::TravelMode{TravelMode::Transit});
  ASSERT_TRUE(settle());
  ASSERT_EQ(h.app.model.transit.size(), 1u);
  const auto journeys = h.app.model.transit;
  press(GetParam().command);
  ASSERT_TRUE(settle());

  const MapModel restarted = after_restart();
  EXPECT_EQ(restarted.mode, TravelMode::Transit);
  EXPECT_EQ(restarted.transit, journeys);
  EXPECT_FALSE(restarted.route.has_value()) << "the journeys replaced the car route";
  EXPECT_EQ(restarted.origin, kFrom);
  EXPECT_EQ(restarted.origin_name, "Marienplatz");
  EXPECT_EQ(restarted.dest, kTo);
  EXPECT_EQ(restarted.dest_name, "Leopoldstraße");
}

// "Later" sends a second planner request, which fails. "Cycle" asks for a bike route, which fails.
// In both cases the transit journeys stored first must survive the restart.
INSTANTIATE_TEST_SUITE_P(Cases, FailedJourneysReplan,
                         ::testing::Values(FailedReplan{"Later", pc::ShiftTime{15}},
                                           FailedReplan{"Cycle", pc::TravelMode{TravelMode::Bike}}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace maps::app
