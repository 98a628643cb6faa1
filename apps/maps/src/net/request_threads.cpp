/*
 * Worker bodies that run on request threads. Each calls one web-service client, wraps its result,
 * together with the query, origin flag or generation it was asked with, into the matching reply
 * alternative, and passes it through deliver. deliver runs bound_texts on the result and sends it
 * once on the channel.
 */
#include "net/request_threads.h"

#include "net/answer_texts.h"
#include "net/geocoding.h"
#include "net/pois.h"
#include "net/routing.h"
#include "net/transit.h"

namespace maps::net {

namespace {

// The receiver is gone only when the application is closing; the reply is then dropped.
void deliver(const ReplySender& tx, ServiceReply reply) {
  // Every alternative has a member named result, so one generic lambda covers the whole variant.
  std::visit([](auto& answer) { bound_texts(answer.result); }, reply);
  static_cast<void>(tx.send(std::move(reply)));
}

}  // namespace

void search_worker(ReplySender tx, std::string query) {
  // The query is read here before it is moved into the reply, so the request still sees the full
  // text.
  auto result = search_places(query);
  deliver(tx, reply::Search{std::move(result), std::move(query)});
}

void endpoint_search_worker(ReplySender tx, std::string query, bool for_origin) {
  auto result = search_places(query);
  deliver(tx, reply::EndpointSearch{std::move(result), std::move(query), for_origin});
}

void reverse_worker(ReplySender tx, double lat, double lon) { deliver(tx, reply::Reverse{reverse_geocode(lat, lon)}); }

void route_worker(ReplySender tx, double from_lat, double from_lon, double to_lat, double to_lon, TravelMode mode,
                  std::uint64_t generation) {
  // The generation is returned untouched so the receiver can match the answer to its request.
  deliver(tx, reply::Route{fetch_route({from_lat, from_lon}, {to_lat, to_lon}, mode), generation});
}

void transit_worker(ReplySender tx, TransitQuery query, double from_lat, double from_lon, double to_lat, double to_lon,
                    std::uint64_t generation) {
  deliver(tx, reply::Transit{fetch_transit(query, from_lat, from_lon, to_lat, to_lon), generation});
}

void pois_worker(ReplySender tx, double south, double west, double north, double east, std::uint64_t generation) {
  deliver(tx, reply::Pois{fetch_pois(south, west, north, east), generation});
}

void area_search_worker(ReplySender tx, std::string query) {
  auto result = search_bounded(query);
  deliver(tx, reply::AreaSearch{std::move(result), std::move(query)});
}

}  // namespace maps::net
