#pragma once
// Counting a request in flight and starting its thread, for the shell's commands and the update.

#include <utility>

#include "app/object/maps_app.h"
#include "net/request_threads.h"

namespace maps::app {

// A thread the system refused to start will never reply: the count falls back at once, and a
// busy status clears as it would after the last reply.
void settle_refused_request(MapsApp& app);

// With live services on: counts the request and runs `body` with a clone of the result sender
// and copies of `args` on a thread of its own. With live services off: nothing.
template <class Body, class... Args>
void count_and_start(MapsApp& app, Body body, Args&&... args) {
  if (!app.live_services) return;
  ++app.in_flight;
  if (!net::start_request(std::move(body), app.result_tx, std::forward<Args>(args)...)) settle_refused_request(app);
}

// Lowers the count by one, never below zero.
void lower_in_flight(MapsApp& app);
// With nothing in flight, a status that tells of work in progress ("…") is cleared.
void clear_idle_busy_status(MapsApp& app);

}  // namespace maps::app
