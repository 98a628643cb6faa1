#pragma once
// The clock that transit requests and the directions panel plan from, and the time text a
// transit request sends.

#include <chrono>
#include <string>

#include <date/tz.h>

#include "model/records.h"
#include "net/service_records.h"

namespace maps::app {

class MapsApp;

using RequestTime = date::zoned_time<std::chrono::system_clock::duration>;

// The local current time with live services on, else the scenario clock (today at 09:00).
RequestTime request_clock(const MapsApp& app);

// RFC 3339 local date and time with seconds, the shortest of a 3, 6 or 9 digit fraction when
// the sub-second part is not zero, and the local offset as ±hh:mm (never "Z").
std::string rfc3339_local(const RequestTime& time);

// Leave now (Depart, offset 0) asks for no time; otherwise `now` plus the offset, arriving by it
// for Arrive.
TransitQuery transit_query(const TransitTime& time, const RequestTime& now);

}  // namespace maps::app
