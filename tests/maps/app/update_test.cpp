/*
 * Drives the app's update step through AppHarness and checks what each kind of reply, deadline and
 * channel message leaves in the model, the in_flight counter, the status line and the stored
 * document. Each case follows the same order: set fields on h.app, queue a reply with h.send or a
 * channel sender, then call h.tick so the update picks it up. h.advance moves the harness clock so
 * that deadlines fire. Network services are off in the harness, so requests that are started
 * dispatch nothing and their replies are sent by hand. The UpdateDocument cases build their own
 * harness to watch the first tick load and write the document.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/update/request_start.h"
#include "app_harness.h"
#include "search_box/query_bound.h"

namespace maps::app {
namespace {

using namespace std::chrono_literals;
using testing::AppHarness;
using testing::place;

class Update : public ::testing::Test {
 protected:
  // Ticking once here does the first-tick document load before any test sends anything, so a
  // test's own first tick processes only its replies and does not also swap in the stored model.
  Update() { h.tick(); }
  AppHarness h;
};

// With in_flight already 0, the reply must not take the unsigned counter below zero, and its name
// is still applied.
TEST_F(Update, ReplyWhileNothingIsInFlightKeepsTheCountAtZero) {
  ASSERT_TRUE(h.send(net::reply::Reverse{std::string("Odeonsplatz")}));
  h.tick();
  EXPECT_EQ(h.app.in_flight, 0u);
  EXPECT_EQ(h.app.model.origin_name, "Odeonsplatz");
}

// An empty name and an error reply both leave origin_name as it was.
TEST_F(Update, ReverseWithoutNameChangesNothing) {
  h.app.model.origin_name = "Current location";
  ASSERT_TRUE(h.send(net::reply::Reverse{std::string()}));
  ASSERT_TRUE(h.send(net::reply::Reverse{std::unexpected("no address for this location")}));
  h.tick();
  EXPECT_EQ(h.app.model.origin_name, "Current location");
}

// The reply carries generation 1 while the app is at 2, so its points are dropped. It still
// settles one request, 1 to 0.
TEST_F(Update, PoisOfAnOlderGenerationOnlyLowerTheCount) {
  h.app.in_flight = 1;
  h.app.poi_generation = 2;
  h.app.model.status = "Loading places…";
  ASSERT_TRUE(h.send(net::reply::Pois{std::vector<Poi>{testing::poi("n1")}, 1}));
  h.tick();
  EXPECT_EQ(h.app.in_flight, 0u);
  EXPECT_TRUE(h.app.view_pois.empty());
  // The busy status still clears once nothing is in flight.
  EXPECT_EQ(h.app.model.status, "");
}

// 150 points arrive for the current generation 3; the view keeps kMaxViewPois of them and the
// status reads "140 places nearby".
TEST_F(Update, CurrentPoisAreCappedAndCloseAVanishedOpenedPoi) {
  h.app.in_flight = 2;
  h.app.poi_generation = 3;
  // "gone" is not among the ids n0 to n149, so the opened point is closed.
  h.app.opened_poi = "gone";
  h.app.model.status = "Loading places…";
  std::vector<Poi> pois(150);
  for (std::size_t i = 0; i < pois.size(); ++i) pois[i].id = fmt::format("n{}", i);
  ASSERT_TRUE(h.send(net::reply::Pois{pois, 3}));
  h.tick();
  EXPECT_EQ(h.app.view_pois.size(), kMaxViewPois);
  EXPECT_FALSE(h.app.opened_poi.has_value());
  EXPECT_EQ(h.app.model.status, "140 places nearby");
  // One of the two requests is settled, so the count goes from 2 to 1.
  EXPECT_EQ(h.app.in_flight, 1u);

  // An error for the current generation replaces the status with the failure text.
  ASSERT_TRUE(h.send(net::reply::Pois{std::unexpected("HTTP 504"), 3}));
  h.tick();
  EXPECT_EQ(h.app.model.status, "Places unavailable: HTTP 504");
}

TEST_F(Update, FailedRouteKeepsTheEstimateAndDispatchesNothing) {
  h.app.model.dest = LatLon{48.2, 11.6};
  h.app.start_route_request();
  // start_route_request already puts an offline estimate into model.route; the copy is what the
  // failure must leave in place.
  const auto estimate = h.app.model.route;
  h.tick();
  // Snapshot of the document heads after the tick, so that a write caused by the failed reply
  // would show as a change.
  const auto heads = h.state.document().heads();
  // Set by hand so the reply has a request to settle.
  h.app.in_flight = 1;
  ASSERT_TRUE(h.send(net::reply::Route{std::unexpected("NoRoute"), h.app.plan_generation}));
  h.tick();
  EXPECT_EQ(h.app.model.status, "Routing failed (offline estimate shown): NoRoute");
  EXPECT_EQ(h.state.document().heads(), heads);
  EXPECT_EQ(h.app.model.route, estimate);
  // A further tick, which reads the document back, still leaves the estimate.
  h.tick();
  EXPECT_EQ(h.app.model.route, estimate);
}

// Two requests are pending; "Searching…" survives the first reply (2 to 1) and clears only when
// the second brings the count to 0.
TEST_F(Update, SearchingStaysUntilTheLastReply) {
  h.app.in_flight = 2;
  h.app.model.status = "Searching…";
  ASSERT_TRUE(h.send(net::reply::Reverse{std::string("A")}));
  h.tick();
  EXPECT_EQ(h.app.model.status, "Searching…");
  EXPECT_EQ(h.app.in_flight, 1u);
  ASSERT_TRUE(h.send(net::reply::Reverse{std::string("B")}));
  h.tick();
  EXPECT_EQ(h.app.model.status, "");
}

// A search reply for the current query sets its own status even with another request still
// pending; an empty result names the query.
TEST_F(Update, AReplyWithItsOwnStatusReplacesSearching) {
  h.app.model.query = "cafe";
  h.app.in_flight = 2;
  h.app.model.status = "Searching…";
  ASSERT_TRUE(h.send(net::reply::Search{std::unexpected("HTTP 500"), "cafe"}));
  h.tick();
  EXPECT_EQ(h.app.model.status, "Search failed: HTTP 500");
  ASSERT_TRUE(h.send(net::reply::Search{std::vector<Place>{}, "cafe"}));
  h.tick();
  EXPECT_EQ(h.app.model.status, "No results for “cafe”");
}

// The query has blanks around it; the deadline is 280 ms ahead. At 279 ms nothing happens, and at
// 280 ms it fires once and is cleared.
TEST_F(Update, FiredSearchDeadlineWithServicesOffShowsSearchingAndStartsNothing) {
  h.app.model.query = " cafe ";
  h.app.search_box.deadline = h.clock + 280ms;
  h.advance(279ms);
  h.tick();
  EXPECT_EQ(h.app.model.status, "");
  h.advance(1ms);
  h.tick();
  EXPECT_EQ(h.app.model.status, "Searching…");
  EXPECT_FALSE(h.app.search_box.deadline.has_value());
  // With services off nothing is dispatched, so no reply ever clears "Searching…" and the count
  // stays 0.
  h.tick();
  EXPECT_EQ(h.app.model.status, "Searching…");
  EXPECT_EQ(h.app.in_flight, 0u);
}

// name becomes the test's suffix through the name generator in the instantiation.
struct SearchReplyCase {
  std::string name;
  bool dropdown_open;
};

class SearchReply : public Update, public ::testing::WithParamInterface<SearchReplyCase> {};

// The query " cafe" matches the reply's "cafe" once trimmed. With the dropdown open, results only
// fill the dropdown; with it closed, they go to the model and the map centres on and selects the
// first. In both cases the places reach the document.
TEST_P(SearchReply, MovesTheMapOnlyWithTheDropdownClosed) {
  const bool open = GetParam().dropdown_open;
  h.app.search_box.open = open;
  h.app.model.selected = "before";
  h.app.model.query = " cafe";
  const LatLon centre = h.app.model.center;
  const std::vector<Place> places{place("p1", "Cafe Luitpold", 48.145, 11.575),
                                  place("p2", "Cafe Tambosi", 48.14, 11.58)};
  ASSERT_TRUE(h.send(net::reply::Search{places, "cafe"}));
  h.tick();
  EXPECT_EQ(h.app.model.status, "2 results for “cafe”");
  EXPECT_NE(find_place(h.stored(), "p2"), nullptr);
  if (open) {
    EXPECT_EQ(h.app.model.center, centre);
    EXPECT_EQ(h.app.model.selected, "before");
    EXPECT_TRUE(h.app.model.results.empty());
    EXPECT_EQ(h.app.search_box.results.size(), 2u);
  } else {
    EXPECT_EQ(h.app.model.center, h.app.model.results.front().pos);
    EXPECT_EQ(h.app.model.selected, h.app.model.results.front().id);
    EXPECT_EQ(h.app.model.results.size(), 2u);
  }
}

INSTANTIATE_TEST_SUITE_P(Dropdown, SearchReply,
                         ::testing::Values(SearchReplyCase{"Open", true}, SearchReplyCase{"Closed", false}),
                         [](const auto& info) { return info.param.name; });

// A non-empty reply with the flag true fills the origin suggestions only and clears the status. An
// empty reply says "No matching places", and an error gives "Search failed: " plus its text.
TEST_F(Update, EndpointSearchRepliesFillTheFieldSuggestions) {
  h.app.endpoint_asks = {"Cafe", "Cafe"};
  h.app.model.status = "Searching…";
  ASSERT_TRUE(h.send(
      net::reply::EndpointSearch{std::vector<Place>{place("p1", "Cafe Luitpold", 48.145, 11.575)}, "Cafe", true}));
  h.tick();
  EXPECT_EQ(h.app.endpoint_editor.origin_suggestions.size(), 1u);
  EXPECT_TRUE(h.app.endpoint_editor.destination_suggestions.empty());
  EXPECT_EQ(h.app.model.status, "");
  ASSERT_TRUE(h.send(net::reply::EndpointSearch{std::vector<Place>{}, "Cafe", false}));
  h.tick();
  EXPECT_EQ(h.app.model.status, "No matching places");
  ASSERT_TRUE(h.send(net::reply::EndpointSearch{std::unexpected("unexpected response"), "Cafe", false}));
  h.tick();
  EXPECT_EQ(h.app.model.status, "Search failed: unexpected response");
}

// Replies carry the current plan_generation. An empty list gives a status but still switches the
// mode to transit; a list is stored with the endpoint names current at that time.
TEST_F(Update, TransitRepliesStoreJourneysWithTheCurrentEndpoints) {
  h.app.model.origin = LatLon{48.1, 11.5};
  h.app.model.origin_name = "Home";
  h.app.model.dest = LatLon{48.2, 11.6};
  h.app.model.dest_name = "Work";
  h.app.start_transit_request();
  ASSERT_TRUE(h.send(net::reply::Transit{std::vector<TransitJourney>{}, h.app.plan_generation}));
  h.tick();
  EXPECT_EQ(h.app.model.status, "No transit options found");
  EXPECT_EQ(h.app.model.mode, TravelMode::Transit);

  TransitJourney journey;
  journey.dep = "09:05";
  journey.arr = "09:40";
  ASSERT_TRUE(h.send(net::reply::Transit{std::vector<TransitJourney>{journey}, h.app.plan_generation}));
  h.tick();
  EXPECT_EQ(h.app.model.status, "Departures updated");
  const MapModel stored = h.stored();
  EXPECT_EQ(stored.transit, (std::vector<TransitJourney>{journey}));
  EXPECT_EQ(stored.mode, TravelMode::Transit);
  EXPECT_EQ(stored.origin_name, "Home");
  EXPECT_EQ(stored.dest_name, "Work");
  ASSERT_TRUE(h.send(net::reply::Transit{std::unexpected("no itineraries"), h.app.plan_generation}));
  h.tick();
  EXPECT_EQ(h.app.model.status, "Transit lookup failed: no itineraries");
}

// The panel query " Munich " matches "Munich" once trimmed. A reply for "Berlin" leaves the
// results untouched, an error empties results and suggestions, and a closed panel ignores replies.
TEST_F(Update, AreaSearchRepliesCountOnlyForTheOpenPanelsQuery) {
  SearchHit munich;
  munich.name = "Munich";
  munich.detail = "Bavaria";
  const std::vector<SearchHit> hits{munich};
  h.app.offline_panel.open = true;
  h.app.offline_panel.query = " Munich ";
  ASSERT_TRUE(h.send(net::reply::AreaSearch{hits, "Munich"}));
  h.tick();
  EXPECT_EQ(h.app.offline_panel.results, hits);
  ASSERT_EQ(h.app.offline_panel.search.suggestions().size(), 1u);
  EXPECT_EQ(h.app.offline_panel.search.suggestions()[0].label, "Munich");

  ASSERT_TRUE(h.send(net::reply::AreaSearch{hits, "Berlin"}));
  h.tick();
  EXPECT_EQ(h.app.offline_panel.results, hits);

  ASSERT_TRUE(h.send(net::reply::AreaSearch{std::unexpected("HTTP 500"), "Munich"}));
  h.tick();
  EXPECT_TRUE(h.app.offline_panel.results.empty());
  EXPECT_TRUE(h.app.offline_panel.search.suggestions().empty());

  h.app.offline_panel.open = false;
  ASSERT_TRUE(h.send(net::reply::AreaSearch{hits, "Munich"}));
  h.tick();
  EXPECT_TRUE(h.app.offline_panel.results.empty());
}

// The area search sends the panel's text trimmed and cut to the bound; a cut that ends on a
// blank is still what was sent, and its answer counts.
TEST_F(Update, AreaSearchAnswerForATextCutOnABlankCounts) {
  SearchHit munich;
  munich.name = "Munich";
  h.app.offline_panel.open = true;
  // kMaxQueryChars - 1 letters, then a blank and "Munich". Cut to the bound, that is the letters
  // plus one trailing blank.
  h.app.offline_panel.query = std::string(kMaxQueryChars - 1, 'a') + " Munich";
  // A deadline at the current clock fires on this tick and sends the area search.
  h.app.offline_panel.deadline = h.clock;
  h.tick();
  const std::string sent = std::string(kMaxQueryChars - 1, 'a') + " ";
  // The text sent keeps its trailing blank, so the reply must carry the same string to count.
  ASSERT_EQ(query_to_send(h.app.offline_panel.query).text, sent);
  ASSERT_TRUE(h.send(net::reply::AreaSearch{std::vector<SearchHit>{munich}, sent}));
  h.tick();
  EXPECT_EQ(h.app.offline_panel.results, std::vector<SearchHit>{munich});
}

// in_flight starts at 3, so the two late replies leave it above zero and "Routing…" is not cleared
// by the count. The second request is made for walking, which bumps plan_generation past first.
TEST_F(Update, LatePlansOfAnEarlierRequestAreDroppedAndTheirFailuresSayNothing) {
  h.app.model.dest = LatLon{48.2, 11.6};
  h.app.in_flight = 3;
  h.app.start_route_request();
  const std::uint64_t first = h.app.plan_generation;
  h.app.model.mode = TravelMode::Foot;
  h.app.start_route_request();
  const auto walking = h.app.model.route;
  // Both the failure and the car route carry the older generation, so neither changes the route,
  // the status or the document.
  ASSERT_TRUE(h.send(net::reply::Route{std::unexpected("timed out"), first}));
  ASSERT_TRUE(h.send(net::reply::Route{estimate_route({48.1, 11.5}, {48.2, 11.6}, TravelMode::Car), first}));
  h.tick();
  EXPECT_EQ(h.app.model.route, walking);
  EXPECT_EQ(h.app.model.status, "Routing…");
  EXPECT_FALSE(h.stored().route.has_value());
  // The latest request's answer no longer counts once the user changed what it was for.
  h.app.model.dest = LatLon{48.3, 11.7};
  // The generation is current, but the destination no longer matches the request, so nothing is
  // stored.
  ASSERT_TRUE(h.send(net::reply::Route{*walking, h.app.plan_generation}));
  h.tick();
  EXPECT_FALSE(h.stored().route.has_value());
}

TEST_F(Update, FinishedDownloadReportsTheOfflineArea) {
  // The test's channel replaces the tile replies so that progress messages can be fed directly.
  // download_total 2 is the count the final status reports.
  auto [tx, rx] = kavra_ui::sync::channel<TileReply>();
  h.app.tiles.replies = std::move(rx);
  h.app.tiles.download_total = 2;
  h.app.offline_panel.cache_bytes = 99;
  h.app.model.status = "Downloading 2 tiles…";
  // A message with true changes neither the status nor the cache size. The one with false reports
  // the area and refreshes cache_bytes.
  ASSERT_TRUE(tx.send(TileReply{TileReply::DownloadProgress{true}}));
  h.tick();
  EXPECT_EQ(h.app.model.status, "Downloading 2 tiles…");
  EXPECT_EQ(h.app.offline_panel.cache_bytes, 99u);
  ASSERT_TRUE(tx.send(TileReply{TileReply::DownloadProgress{false}}));
  h.tick();
  EXPECT_EQ(h.app.model.status, "Offline area ready (2 tiles)");
  EXPECT_EQ(h.app.offline_panel.cache_bytes, h.app.tiles.tile_cache_size());
  // Without a change of the counters nothing is reported again.
  h.app.model.status = "Downloading";
  h.tick();
  EXPECT_EQ(h.app.model.status, "Downloading");
}

// A refused request is taken off the count. The status clears only when that brings it to zero (1
// to 0), and stays at 2 to 1.
TEST_F(Update, RefusedThreadIsNotCountedAsInFlight) {
  h.app.in_flight = 1;
  h.app.model.status = "Routing…";
  settle_refused_request(h.app);
  EXPECT_EQ(h.app.in_flight, 0u);
  EXPECT_EQ(h.app.model.status, "");
  h.app.in_flight = 2;
  h.app.model.status = "Searching…";
  settle_refused_request(h.app);
  EXPECT_EQ(h.app.in_flight, 1u);
  EXPECT_EQ(h.app.model.status, "Searching…");
}

// Before any tick the document holds no model. The first tick writes the starting model, and a
// change written by another writer comes back on the next tick.
TEST(UpdateDocument, FirstTickWritesTheModelAndTheNextReadsItBack) {
  MapModel model = default_model();
  model.places = {place("p1", "Cafe Luitpold", 48.145, 11.575)};
  AppHarness h(model);
  EXPECT_FALSE(load_model(h.state.document()).has_value());
  h.tick();
  EXPECT_TRUE(h.app.document_loaded);
  EXPECT_EQ(h.stored().places, model.places);
  h.write_elsewhere(SetPlaceSaved{"p1", true});
  h.tick();
  ASSERT_EQ(h.app.model.places.size(), 1u);
  EXPECT_TRUE(h.app.model.places[0].saved);
}

// A search committed to the document before the first tick wins over the harness's default model.
TEST(UpdateDocument, StoredModelReplacesTheStartingOneOnTheFirstTick) {
  AppHarness h;
  h.write_elsewhere(CommitSearch{"stored"});
  h.tick();
  EXPECT_EQ(h.app.model.recents, (std::vector<std::string>{"stored"}));
}

// Sets up a location request in progress. The sender is held in an optional so a test can drop it
// and close the channel.
class Location : public Update {
 protected:
  Location() {
    auto [tx, rx] = kavra_ui::sync::channel<LocationOutcome>();
    this->tx.emplace(std::move(tx));
    h.app.location_rx = std::move(rx);
    h.app.locating = true;
    h.app.invocation_pending = true;
  }
  std::optional<kavra_ui::sync::Sender<LocationOutcome>> tx;
};

// Yields JSON null when there is no result or it succeeded. Otherwise it parses the error string
// as JSON so tests can compare code and message.
nlohmann::json failure_of(const std::optional<kavra_ui::app::InvocationResult>& result) {
  if (!result || result->has_value()) return nullptr;
  return nlohmann::json::parse(result->error());
}

TEST_F(Location, NothingYetWaits) {
  h.tick();
  EXPECT_TRUE(h.app.locating);
  EXPECT_TRUE(h.app.location_rx.has_value());
}

// Dropping the sender closes the channel. The request ends with a structured failure, and
// invocation_pending is left set.
TEST_F(Location, ClosedChannelEndsTheRequest) {
  tx.reset();
  h.tick();
  EXPECT_FALSE(h.app.locating);
  EXPECT_FALSE(h.app.location_rx.has_value());
  EXPECT_EQ(h.app.model.status, "Location unavailable");
  EXPECT_EQ(failure_of(h.app.invocation_result),
            (nlohmann::json{{"code", "location_channel_closed"},
                            {"message", "The location service disconnected before returning a fix"}}));
  EXPECT_TRUE(h.app.invocation_pending);
}

TEST_F(Location, ErrorShowsItsText) {
  ASSERT_TRUE(tx->send(LocationOutcome{std::unexpected("permission denied")}));
  h.tick();
  EXPECT_FALSE(h.app.locating);
  EXPECT_EQ(h.app.model.status, "Location unavailable — permission denied");
  EXPECT_EQ(failure_of(h.app.invocation_result),
            (nlohmann::json{{"code", "location_unavailable"}, {"message", "permission denied"}}));
}

// The fix becomes the origin named "Current location". A route is planned from it to the
// destination, and the invocation succeeds.
TEST_F(Location, FixBecomesTheOriginAndPlansTowardsTheDestination) {
  h.app.model.dest = LatLon{48.2, 11.6};
  h.app.model.dest_name = "Work";
  ASSERT_TRUE(tx->send(LocationFix{48.1, 11.5, 12.0}));
  h.tick();
  EXPECT_EQ(h.app.model.origin, (LatLon{48.1, 11.5}));
  EXPECT_EQ(h.app.model.origin_name, "Current location");
  EXPECT_EQ(h.app.model.status, "Routing…");
  ASSERT_TRUE(h.app.model.route.has_value());
  EXPECT_EQ(h.app.model.route->from, (LatLon{48.1, 11.5}));
  ASSERT_TRUE(h.app.invocation_result.has_value());
  EXPECT_TRUE(h.app.invocation_result->has_value());
  // The fix outlives the read-back and is what the stored route carries.
  h.tick();
  EXPECT_EQ(h.app.model.origin_name, "Current location");
  ASSERT_TRUE(h.send(net::reply::Route{*h.app.model.route, h.app.plan_generation}));
  h.tick();
  EXPECT_EQ(h.stored().origin_name, "Current location");
}

// With no destination, the map only centres on the fix and no request is counted.
TEST_F(Location, FixWithoutDestinationCentresTheMap) {
  ASSERT_TRUE(tx->send(LocationFix{48.1, 11.5, 12.0}));
  h.tick();
  EXPECT_EQ(h.app.model.center, (LatLon{48.1, 11.5}));
  EXPECT_EQ(h.app.model.status, "Located");
  EXPECT_EQ(h.app.in_flight, 0u);
}

// With no viewport laid out, the refresh is put off 450 ms and no POI request is made.
TEST_F(Update, PoiRefreshWaitsForALaidOutViewport) {
  h.app.poi_deadline = h.clock;
  h.tick();
  EXPECT_EQ(h.app.poi_deadline, h.clock + 450ms);
  EXPECT_EQ(h.app.poi_generation, 0u);
}

// Zoom 13.9 is below 14, so the points, the query box and the deadline are all cleared.
TEST_F(Update, PoiRefreshBelowZoom14ForgetsThePoints) {
  h.app.viewport = Rect{0, 0, 800, 600};
  h.app.model.zoom = 13.9;
  h.app.view_pois = {testing::poi("n1")};
  h.app.poi_query_box = LatLonBox{{1, 2}, {3, 4}};
  h.app.poi_deadline = h.clock;
  h.tick();
  EXPECT_TRUE(h.app.view_pois.empty());
  EXPECT_FALSE(h.app.poi_query_box.has_value());
  EXPECT_FALSE(h.app.poi_deadline.has_value());
}

TEST_F(Update, PoiRefreshAsksOnlyWhenTheViewLeavesTheQueryBox) {
  h.app.viewport = Rect{0, 0, 800, 600};
  h.app.model.zoom = 15.0;
  h.app.poi_deadline = h.clock;
  h.tick();
  const LatLonBox visible = h.app.visible_bbox();
  // The query box is the visible box grown by a quarter of its span on each side. For example, a
  // lat span of 0.04 gives dlat 0.01, so the box reaches 0.01 past each edge.
  const double dlat = (visible.max.lat - visible.min.lat) / 4.0;
  const double dlon = (visible.max.lon - visible.min.lon) / 4.0;
  EXPECT_EQ(h.app.poi_query_box, (LatLonBox{{visible.min.lat - dlat, visible.min.lon - dlon},
                                            {visible.max.lat + dlat, visible.max.lon + dlon}}));
  EXPECT_EQ(h.app.poi_generation, 1u);
  EXPECT_EQ(h.app.in_flight, 0u);
  EXPECT_EQ(h.app.model.status, "");

  // The view still lies inside the query box, so no new generation is started.
  h.app.poi_deadline = h.clock;
  h.tick();
  EXPECT_EQ(h.app.poi_generation, 1u);
  // Raising the box's minimum latitude by 1 degree leaves the view partly outside, so the next
  // refresh asks again.
  h.app.poi_query_box = LatLonBox{{visible.min.lat + 1.0, visible.min.lon}, visible.max};
  h.app.poi_deadline = h.clock;
  h.tick();
  EXPECT_EQ(h.app.poi_generation, 2u);
}

// The destination field is active. Its query is trimmed and submitted once the 280 ms deadline is
// reached, and the deadline is then cleared.
TEST_F(Update, EndpointDeadlineSubmitsTheTrimmedActiveField) {
  begin_endpoint_edit(h.app.endpoint_editor, EndpointField::Destination);
  h.app.model.dest_query = "  Marienplatz ";
  h.app.endpoint_editor.deadline = h.clock + 280ms;
  h.tick();
  EXPECT_EQ(h.app.model.status, "");
  h.advance(280ms);
  h.tick();
  EXPECT_EQ(h.app.model.status, "Searching…");
  EXPECT_FALSE(h.app.endpoint_editor.deadline.has_value());
}

}  // namespace
}  // namespace maps::app
