#pragma once
// The device's position from the desktop's Location portal, one fix per request.
//
// Each request runs on a "maps-location" thread of its own with a fresh GLib main context, a
// private connection to the session bus and one portal session; it sends exactly one outcome
// on its channel and ends.

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>

#include "kavra_ui/sync/channel.h"

namespace maps {

struct LocationFix {
  double latitude = 0.0;   // degrees
  double longitude = 0.0;  // degrees
  double accuracy = 0.0;   // metres
};

// A fix, or the text that tells why there is none.
using LocationOutcome = std::expected<LocationFix, std::string>;

// How long a request waits for its first fix once the session has been started.
inline constexpr std::chrono::milliseconds kLocationFixTimeout{20'000};

// Where the worker finds the portal and how long it waits. The program uses the defaults;
// tests point it at a private bus and shorten the wait.
struct LocationSettings {
  std::string bus_address;  // a D-Bus address; empty means the user's session bus
  std::chrono::milliseconds fix_timeout = kLocationFixTimeout;
};

// Starts a detached "maps-location" thread for one request and answers the receiving end of
// its channel. When the thread cannot be started, the channel carries that error instead.
kavra_ui::sync::Receiver<LocationOutcome> spawn_location_worker(LocationSettings settings = {});

// The thread's body: runs one request on a main context of its own and sends the outcome;
// a receiver that is already gone is not an error.
void location_worker(kavra_ui::sync::Sender<LocationOutcome> tx, LocationSettings settings = {});

// One portal session on the calling thread's default main context: connect, create the
// session, start it and wait for the first update, then close the session.
LocationOutcome locate_fix(const LocationSettings& settings);

// Why a portal call did not give what was asked.
enum class PortalErrorKind {
  Refused,  // the portal answered the request with a response other than success
  Client,   // the bus, the method call or its reply failed
};

struct PortalError {
  PortalErrorKind kind = PortalErrorKind::Client;
  std::string text;  // the D-Bus client's own text
};

std::string location_error_text(const PortalError& error);

}  // namespace maps
