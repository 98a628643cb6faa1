#pragma once
// The stand-in for the wall clock while live services are off: scenario and shot builds always
// plan from 09:00 of the current day.

#include <date/tz.h>

#include <chrono>

namespace maps {

// A moment with the local time zone it is shown in.
using LocalTime = date::zoned_seconds;

// The local time zone: the zone named by TZ (with or without its leading ':') when the
// time-zone database knows it, else the system's configured zone.
const date::time_zone* local_zone();

// Today's date at 09:00:00 in `zone`, "today" being the local date of `now`. When 09:00 occurs
// twice that day, the earlier; when it does not occur, `now` itself.
LocalTime scenario_clock_at(const date::time_zone* zone, date::sys_seconds now);

// `scenario_clock_at` for the local zone and the current time.
LocalTime scenario_clock();

}  // namespace maps
