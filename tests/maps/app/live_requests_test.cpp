// The live path: requests run on their threads against a local service and their replies come
// back through the update.
#include <gtest/gtest.h>

#include <thread>

#include "app_harness.h"
#include "search_box/query_bound.h"
#include "support/local_http_server.h"
#include "support/service_endpoints.h"

namespace maps::app {
namespace {

using namespace std::chrono_literals;
using testing::AppHarness;

class LiveRequests : public ::testing::Test {
 protected:
  void SetUp() override {
    http.server().Get(".*", [](const httplib::Request& req, httplib::Response& res) {
      if (req.path == "/search") {
        res.set_content(R"([{"place_id": 1, "lat": "48.14", "lon": "11.57", "name": ")" + req.get_param_value("q") +
                            R"(", "display_name": "x"}])",
                        "application/json");
      } else {
        res.status = 503;
        res.set_content("{}", "application/json");
      }
    });
    http.start();
    net::point_services_at(http.base_url());
    h.tick();
  }

  // Ticks until every request in flight has been answered.
  [[nodiscard]] ::testing::AssertionResult settle() {
    const auto give_up = std::chrono::steady_clock::now() + 20s;
    while (h.app.in_flight > 0 && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(5ms);
      h.tick();
    }
    if (h.app.in_flight > 0) {
      return ::testing::AssertionFailure() << h.app.in_flight << " requests still in flight after the wait";
    }
    return ::testing::AssertionSuccess();
  }

  std::string last_target() const {
    const auto requests = http.requests();
    return requests.empty() ? std::string() : requests.back().target;
  }

  AppHarness h{default_model(), true};
  kavra_test::LocalHttpServer http;
};

TEST_F(LiveRequests, SearchSendsTheTrimmedQueryAndShowsItsResults) {
  h.app.model.query = "  cafe ";
  h.app.submit_search(&h.state);
  EXPECT_EQ(h.app.in_flight, 1u);
  ASSERT_TRUE(settle());
  EXPECT_NE(last_target().find("q=cafe&"), std::string::npos) << last_target();
  EXPECT_EQ(h.app.model.status, "1 results for “cafe”");
  ASSERT_EQ(h.app.model.results.size(), 1u);
  EXPECT_EQ(h.app.model.results[0].name, "cafe");
}

TEST_F(LiveRequests, ALongSearchTextSendsAtMostTheBound) {
  h.app.model.query = std::string(1 << 20, 'a');
  h.app.submit_search(&h.state);
  ASSERT_TRUE(settle());
  ASSERT_EQ(h.app.model.results.size(), 1u);
  EXPECT_EQ(h.app.model.results[0].name, std::string(kMaxQueryChars, 'a'));
  EXPECT_EQ(h.app.model.recents.front().size(), kMaxQueryChars);
}

TEST_F(LiveRequests, EndpointSearchCarriesTheTextUntrimmed) {
  h.app.start_endpoint_search(endpoint_event::Submitted{"Cafe ", EndpointField::Destination});
  ASSERT_TRUE(settle());
  EXPECT_NE(last_target().find("q=Cafe%20&"), std::string::npos) << last_target();
  ASSERT_EQ(h.app.endpoint_editor.destination_suggestions.size(), 1u);
  EXPECT_EQ(h.app.endpoint_editor.destination_suggestions[0].name, "Cafe ");
}

TEST_F(LiveRequests, ArriveByTimeReachesThePlanner) {
  h.app.model.dest = LatLon{48.2, 11.6};
  h.app.model.transit_time = TransitTime{TransitTimeMode::Arrive, 0};
  h.app.start_transit_request();
  EXPECT_EQ(h.app.in_flight, 1u);
  ASSERT_TRUE(settle());
  EXPECT_NE(last_target().find("&time="), std::string::npos) << last_target();
  EXPECT_NE(last_target().find("&arriveBy=true"), std::string::npos) << last_target();
  EXPECT_EQ(h.app.model.status.rfind("Transit lookup failed: ", 0), 0u) << h.app.model.status;
}

TEST_F(LiveRequests, LeaveNowSendsNoTime) {
  h.app.model.dest = LatLon{48.2, 11.6};
  h.app.start_transit_request();
  ASSERT_TRUE(settle());
  EXPECT_EQ(last_target().find("&time="), std::string::npos) << last_target();
  EXPECT_EQ(last_target().find("arriveBy"), std::string::npos) << last_target();
}

TEST_F(LiveRequests, DirectionsToTheChosenPlaceAskNoRouteFromThePlaceToItself) {
  h.app.model.places = {testing::place("luitpold", "Cafe Luitpold", 48.1585, 11.586)};
  const std::string id = "\"luitpold\"";
  const std::span<const std::uint8_t> args(reinterpret_cast<const std::uint8_t*>(id.data()), id.size());
  EXPECT_EQ(h.app.handle_action(kavra_ui::app::ActionInput::WithArgs, "maps.directions", args, h.state),
            kavra_ui::app::ActionOutcome::handled());
  ASSERT_TRUE(settle());
  EXPECT_TRUE(http.requests().empty()) << last_target();
  EXPECT_FALSE(h.app.model.route.has_value());
  EXPECT_EQ(h.app.endpoint_editor.active, EndpointField::Origin);
}

TEST_F(LiveRequests, FailedRouteShowsTheErrorAfterTheEstimate) {
  h.app.model.dest = LatLon{48.2, 11.6};
  h.app.start_route_request();
  const auto estimate = h.app.model.route;
  ASSERT_TRUE(settle());
  EXPECT_EQ(h.app.model.status.rfind("Routing failed (offline estimate shown): ", 0), 0u) << h.app.model.status;
  EXPECT_EQ(h.app.model.route, estimate);
}

}  // namespace
}  // namespace maps::app
