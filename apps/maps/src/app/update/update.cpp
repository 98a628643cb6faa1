// The per-tick update: drains the replies of the request threads, polls the location worker,
// fires the timers that start further requests, takes in tile replies and reads the document
// back into the model copy.
#include <algorithm>
#include <string>
#include <tuple>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/object/maps_app.h"
#include "app/update/read_back.h"
#include "app/update/request_start.h"
#include "doc/model_store.h"
#include "search_box/local_search.h"
#include "search_box/query_bound.h"

namespace maps::app {

namespace {

// When the viewport has no width yet, the place refresh is put off by this much and tried again on
// a later tick.
constexpr auto kPoiDelay = std::chrono::milliseconds(450);

// A deadline fires once the current instant has reached it, and is unset then.
bool fires(std::optional<Instant>& deadline, Instant now) {
  // An unset deadline never fires; a set one fires on the first tick at or after it, e.g. a
  // deadline at 10.000 s fires on a tick at 10.016 s.
  if (!deadline || now < *deadline) return false;
  // Resetting makes each deadline fire once; a caller has to set it again for another firing.
  deadline.reset();
  return true;
}

// Used to rewrite the status line only while it still shows the text a request put there, so a
// newer message is not overwritten.
bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Builds a compact JSON object holding the code and message in that order for an invocation's
// error; invalid UTF-8 in the message is replaced instead of throwing.
std::string invocation_failure(std::string_view code, std::string_view message) {
  return nlohmann::ordered_json{{"code", code}, {"message", message}}.dump(-1, ' ', false,
                                                                           nlohmann::json::error_handler_t::replace);
}

// Visitor over the kinds of service reply. Each overload first drops a reply that no longer
// matches what the model asks for. It then reports a failure or an empty answer in the status
// line, and otherwise writes the results into the model, the search box or a panel. It holds only
// references, so it lives for a single drain.
class ReplyHandler {
 public:
  // model_ is bound to app.model, so writes through model_ and through app_.model reach the same
  // object.
  ReplyHandler(MapsApp& app, kavra_ui::app::State& state) : app_(app), state_(state), model_(app.model) {}

  void operator()(net::reply::Search& reply) {
    // An answer for a text that is no longer in the field comes too late to be shown.
    if (reply.query != query_to_send(model_.query).text) return;
    // A failed search only sets the status; the results already shown stay.
    if (!reply.result) {
      model_.status = "Search failed: " + reply.result.error();
      return;
    }
    auto& places = *reply.result;
    if (places.empty()) {
      model_.status = "No results for “" + reply.query + "”";
      return;
    }
    // The places go to the document through UpsertPlaces before order_results is applied to them
    // and they are shown.
    app_.dispatch_action(state_, UpsertPlaces{places});
    order_results(app_.model, places, reply.query);
    // With the search box open the places become its result list; otherwise the map centres on and
    // selects the first place and the model's results take the whole list.
    if (app_.search_box.open) {
      set_search_results(app_.search_box, places);
    } else {
      if (!places.empty()) {
        model_.center = places.front().pos;
        model_.selected = places.front().id;
      }
      model_.results = places;
    }
    // For example, three places for "cafe" show: 3 results for “cafe”.
    model_.status = fmt::format("{} results for “{}”", places.size(), reply.query);
  }

  void operator()(net::reply::EndpointSearch& reply) {
    // for_origin picks the endpoint field; a reply whose query is no longer what that field asked
    // for is dropped.
    const auto field = reply.for_origin ? EndpointField::Origin : EndpointField::Destination;
    if (app_.endpoint_asks.of(field) != reply.query) return;
    if (!reply.result) {
      model_.status = "Search failed: " + reply.result.error();
      return;
    }
    auto& places = *reply.result;
    if (places.empty()) {
      model_.status = "No matching places";
      return;
    }
    app_.dispatch_action(state_, UpsertPlaces{places});
    order_results(app_.model, places, reply.query);
    set_endpoint_suggestions(app_.endpoint_editor, field, std::move(places));
    // A success clears the status, so a failure text from an earlier reply does not stay.
    model_.status.clear();
  }

  void operator()(net::reply::Reverse& reply) {
    // A failed or empty reverse lookup keeps the origin name already set, such as "Current
    // location" from poll_location.
    if (reply.result && !reply.result->empty()) model_.origin_name = std::move(*reply.result);
  }

  void operator()(net::reply::Route& reply) {
    // Drops answers to an older request and answers to a plan whose mode or endpoints have changed
    // since.
    if (!answers_current_plan(reply.generation)) return;
    if (!reply.result) {
      // Only the status changes on failure; the route already on screen stays.
      model_.status = "Routing failed (offline estimate shown): " + reply.result.error();
      return;
    }
    // The model's endpoints and mode can be taken here because answers_current_plan has just
    // checked that they match the request.
    app_.dispatch_action(state_, SetRoute{std::move(*reply.result), model_.origin, model_.origin_name, model_.dest,
                                          model_.dest_name, model_.mode});
    // Runs after the dispatch so the view is fitted to the new route.
    app_.fit_route();
    model_.status = "Route updated";
  }

  void operator()(net::reply::Transit& reply) {
    if (!answers_current_plan(reply.generation)) return;
    if (!reply.result) {
      model_.status = "Transit lookup failed: " + reply.result.error();
      return;
    }
    if (reply.result->empty()) {
      model_.status = "No transit options found";
      return;
    }
    app_.dispatch_action(
        state_, SetTransit{std::move(*reply.result), model_.origin, model_.origin_name, model_.dest, model_.dest_name});
    // The journeys took the road route's place on screen when they were asked for; the
    // document follows now that they are there, so that a failed request keeps the route.
    if (app_.document_view && app_.document_view->route) app_.dispatch_action(state_, ClearRoute{});
    app_.fit_active_plan();
    model_.status = "Departures updated";
  }

  void operator()(net::reply::Pois& reply) {
    // refresh_pois raises poi_generation for every new query box, so replies for an older box are
    // dropped here.
    if (reply.generation != app_.poi_generation) return;
    if (!reply.result) {
      model_.status = "Places unavailable: " + reply.result.error();
      return;
    }
    auto& pois = *reply.result;
    // Keeps at most kMaxViewPois places, dropping the ones past that count.
    if (pois.size() > kMaxViewPois) pois.resize(kMaxViewPois);
    app_.view_pois = std::move(pois);
    // An opened place that is not among the new places is closed.
    if (app_.opened_poi && std::ranges::find(app_.view_pois, *app_.opened_poi, &Poi::id) == app_.view_pois.end()) {
      app_.opened_poi.reset();
    }
    // Rewritten only while the status still shows the loading text refresh_pois set.
    if (contains(model_.status, "Loading places"))
      model_.status = fmt::format("{} places nearby", app_.view_pois.size());
  }

  void operator()(net::reply::AreaSearch& reply) {
    auto& panel = app_.offline_panel;
    // Dropped when the panel has closed or its query text has changed since the request.
    if (!panel.open || reply.query != query_to_send(panel.query).text) return;
    if (!reply.result) {
      // A failure empties both the results and the suggestion list.
      panel.results.clear();
      panel.search.set_suggestions_open({});
      return;
    }
    panel.search.set_suggestions_open(area_results_to_suggestions(*reply.result));
    panel.results = std::move(*reply.result);
  }

 private:
  // Whether a plan's answer is for the latest plan request, and the model still asks for
  // the mode, endpoints and (for journeys) the time that request was for.
  bool answers_current_plan(std::uint64_t generation) const {
    // plan_ask describes the last plan request that was started; with none, no answer counts.
    const auto& ask = app_.plan_ask;
    if (!ask || ask->generation != generation) return false;
    // The time is compared only for transit, so changing the time in another mode does not drop a
    // road route.
    return model_.mode == ask->mode && model_.origin == ask->origin && model_.dest == ask->dest &&
           (ask->mode != TravelMode::Transit || model_.transit_time == ask->time);
  }

  MapsApp& app_;
  kavra_ui::app::State& state_;
  MapModel& model_;
};

// Handles every reply waiting now without blocking, and stops at the first try_recv that yields no
// reply.
void drain_replies(MapsApp& app, kavra_ui::app::State& state) {
  ReplyHandler handler(app, state);
  for (;;) {
    auto received = app.result_rx.try_recv();
    auto* reply = std::get_if<net::ServiceReply>(&received);
    if (reply == nullptr) return;
    // The in-flight count is lowered before each reply is handled, so clear_idle_busy_status sees
    // the count without that reply.
    lower_in_flight(app);
    std::visit(handler, *reply);
    clear_idle_busy_status(app);
  }
}

void settle_invocation(MapsApp& app, kavra_ui::app::InvocationResult result) {
  // A result arriving when no invocation is pending is dropped.
  if (app.invocation_pending) app.invocation_result = std::move(result);
}

void poll_location(MapsApp& app) {
  // No receiver means no location lookup is under way.
  if (!app.location_rx) return;
  auto received = app.location_rx->try_recv();
  if (const auto* error = std::get_if<kavra_ui::sync::TryRecvError>(&received)) {
    // Empty means the fix is still coming; any other receive error ends the lookup as a failure.
    if (*error == kavra_ui::sync::TryRecvError::Empty) return;
    app.locating = false;
    app.location_rx.reset();
    app.model.status = "Location unavailable";
    settle_invocation(app, std::unexpected(invocation_failure(
                               "location_channel_closed", "The location service disconnected before returning a fix")));
    return;
  }
  const LocationOutcome outcome = std::get<LocationOutcome>(std::move(received));
  // One outcome ends the lookup, so the receiver is dropped whether it succeeded or not.
  app.locating = false;
  app.location_rx.reset();
  if (!outcome) {
    app.model.status = "Location unavailable — " + outcome.error();
    settle_invocation(app, std::unexpected(invocation_failure("location_unavailable", outcome.error())));
    return;
  }
  const LatLon fix{outcome->latitude, outcome->longitude};
  app.model.origin = fix;
  app.model.origin_name = "Current location";
  app.model.center = fix;
  app.model.status = "Located";
  // The reverse lookup's reply can later replace the "Current location" name.
  count_and_start(app, net::reverse_worker, fix.lat, fix.lon);
  // With a destination already set, the plan is asked for again from the new fix, by transit or by
  // road according to the mode.
  if (app.model.dest) {
    if (app.model.mode == TravelMode::Transit) {
      app.start_transit_request();
    } else {
      app.start_route_request();
    }
  }
  // An empty string reports success to a pending invocation.
  settle_invocation(app, std::string());
}

void fire_search_debounce(MapsApp& app, Instant now) {
  // Fires once after the typing pause; text that is empty once bounded sends nothing.
  if (!fires(app.search_box.deadline, now)) return;
  const BoundedQuery query = query_to_send(app.model.query);
  if (query.text.empty()) return;
  app.model.status = searching_status(query);
  count_and_start(app, net::search_worker, query.text);
}

// Edges are inclusive: a visible box equal to the query box counts as inside it.
bool box_contains(const LatLonBox& outer, const LatLonBox& inner) {
  return outer.min.lat <= inner.min.lat && outer.min.lon <= inner.min.lon && outer.max.lat >= inner.max.lat &&
         outer.max.lon >= inner.max.lon;
}

// Widens the box by a quarter of its span on each side, e.g. latitudes 10 to 14 give 9 to 15. The
// min and max calls keep the result ordered even when the corners come in swapped.
LatLonBox grown_by_quarter(const LatLonBox& box) {
  const double dlat = (box.max.lat - box.min.lat) / 4.0;
  const double dlon = (box.max.lon - box.min.lon) / 4.0;
  const double a_lat = box.min.lat - dlat;
  const double b_lat = box.max.lat + dlat;
  const double a_lon = box.min.lon - dlon;
  const double b_lon = box.max.lon + dlon;
  return {.min = {std::min(a_lat, b_lat), std::min(a_lon, b_lon)},
          .max = {std::max(a_lat, b_lat), std::max(a_lon, b_lon)}};
}

void refresh_pois(MapsApp& app, Instant now) {
  if (!fires(app.poi_deadline, now)) return;
  // A width of at most one means the viewport is not laid out yet, so the refresh is retried after
  // kPoiDelay.
  if (app.viewport.width() <= 1.0) {
    app.poi_deadline = now + kPoiDelay;
    return;
  }
  // Below zoom 14 no places are shown, and the query box is forgotten so that zooming back in asks
  // again.
  if (app.model.zoom < 14.0) {
    app.view_pois.clear();
    app.poi_query_box.reset();
    return;
  }
  const LatLonBox visible = app.visible_bbox();
  // Panning or zooming inside the last grown box needs no new request.
  if (app.poi_query_box && box_contains(*app.poi_query_box, visible)) return;
  const LatLonBox query = grown_by_quarter(visible);
  app.poi_query_box = query;
  // Raised even when no request is sent, so a reply still coming for an older box is dropped.
  ++app.poi_generation;
  if (!app.live_services) return;
  app.model.status = "Loading places…";
  count_and_start(app, net::pois_worker, query.min.lat, query.min.lon, query.max.lat, query.max.lon,
                  app.poi_generation);
}

// The offline area search fires on its own deadline and sends nothing when the bounded query is
// empty.
void fire_area_search(MapsApp& app, Instant now) {
  if (!fires(app.offline_panel.deadline, now)) return;
  std::string query = query_to_send(app.offline_panel.query).text;
  if (query.empty()) return;
  count_and_start(app, net::area_search_worker, std::move(query));
}

// Compares the download counters before and after polling.
void take_tile_replies(MapsApp& app) {
  auto& tiles = app.tiles;
  const auto before = std::tuple{tiles.download_total, tiles.download_done, tiles.download_failed};
  tiles.poll_tile_replies();
  const auto after = std::tuple{tiles.download_total, tiles.download_done, tiles.download_failed};
  // Acts only on a poll that changed the counters and left a non-empty download complete, e.g.
  // done going from 39 to 40 out of 40.
  if (before == after || tiles.download_total < 1 || tiles.download_done < tiles.download_total) return;
  // The cache size and the cached-area count are refreshed once the download is complete.
  app.offline_panel.cache_bytes = tiles.tile_cache_size();
  app.count_cached_area_tiles();
  if (contains(app.model.status, "Downloading")) {
    app.model.status = fmt::format("Offline area ready ({} tiles)", tiles.download_total);
  }
}

void read_document(MapsApp& app, kavra_ui::app::State& state) {
  // What opening the document file found (a damaged file moved aside) goes where the user looks.
  if (auto notice = state.take_document_notice()) app.model.status = std::move(*notice);
  auto& document = state.document();
  // On the first tick, a document that does not read is seeded from the model and read again. Its
  // change flag is then cleared, since the model already holds those values.
  if (!app.document_loaded && !app.document_reader.read(document)) {
    save_model(document, app.model);
    app.document_view = app.document_reader.read(document);
    (void)app.document_reader.take_changed();
  } else {
    // Every later tick, and a first tick whose document reads, take the document's contents back
    // into the model.
    read_back(app, document, 0);
  }
  app.document_loaded = true;
}

void follow_endpoints(MapsApp& app, Instant now) {
  auto& editor = app.endpoint_editor;
  // The endpoint texts are synced on every tick, even when no search fires.
  sync_endpoint_texts(editor, app.model.origin_query, app.model.dest_query);
  if (!fires(editor.deadline, now) || editor.active == EndpointField::None) return;
  const auto& text = editor.active == EndpointField::Origin ? editor.origin_text : editor.destination_text;
  // Whitespace-only text sends no search.
  const std::string trimmed(trim_unicode(text));
  if (trimmed.empty()) return;
  app.start_endpoint_search(endpoint_event::Submitted{trimmed, editor.active});
}

}  // namespace

// Runs each step once per tick in this order. Replies are handled before the timers fire and
// before the document is read, and now() is taken anew for each timed step.
void MapsApp::update(kavra_ui::app::State& state) {
  drain_replies(*this, state);
  poll_location(*this);
  fire_search_debounce(*this, now());
  refresh_pois(*this, now());
  fire_area_search(*this, now());
  take_tile_replies(*this);
  read_document(*this, state);
  forget_cached_places(state);
  follow_endpoints(*this, now());
}

}  // namespace maps::app
