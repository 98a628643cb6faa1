#pragma once
// The request threads: each body calls one web-service client once, sends exactly one reply
// and ends. A send to a receiver that is gone is ignored.

#include <cstdint>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "model/records.h"
#include "net/service_reply.h"

namespace maps::net {

void search_worker(ReplySender tx, std::string query);
void endpoint_search_worker(ReplySender tx, std::string query, bool for_origin);
void reverse_worker(ReplySender tx, double lat, double lon);
void route_worker(ReplySender tx, double from_lat, double from_lon, double to_lat, double to_lon, TravelMode mode,
                  std::uint64_t generation);
void transit_worker(ReplySender tx, TransitQuery query, double from_lat, double from_lon, double to_lat, double to_lon,
                    std::uint64_t generation);
void pois_worker(ReplySender tx, double south, double west, double north, double east, std::uint64_t generation);
void area_search_worker(ReplySender tx, std::string query);

// Runs `body` with copies of `args` on a detached thread of its own. Answers false when the
// system refuses the thread: nothing then runs and no reply will come, so the caller must not
// count the request as in flight.
template <typename Body, typename... Args>
bool start_request(Body body, Args... args) {
  try {
    std::thread(std::move(body), std::move(args)...).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

}  // namespace maps::net
