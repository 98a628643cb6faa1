/*
 * Supplies the time that transit requests plan from, and formats it for the request. request_clock
 * picks the wall clock or the scenario clock according to live_services. rfc3339_local renders a
 * zoned time as text. transit_query shifts the current time by the user's offset and formats the
 * result, or asks for no time at all.
 */
#include "app/update/request_clock.h"

#include <cstdlib>

#include <fmt/format.h>

#include "app/object/maps_app.h"
#include "sample/scenario_clock.h"

namespace maps::app {

RequestTime request_clock(const MapsApp& app) {
  if (app.live_services) return RequestTime(local_zone(), std::chrono::system_clock::now());
  const auto scenario = scenario_clock();
  return RequestTime(scenario.get_time_zone(), scenario.get_sys_time());
}

std::string rfc3339_local(const RequestTime& time) {
  using namespace std::chrono;
  const auto local = time.get_local_time();
  const auto whole = floor<seconds>(local);
  std::string text = date::format("%Y-%m-%dT%H:%M:%S", whole);
  const auto nanos = duration_cast<nanoseconds>(local - whole).count();
  if (nanos != 0) {
    // Uses the shortest exact fraction: 123,456,000 ns is not a whole number of milliseconds but
    // is of microseconds, giving ".123456".
    if (nanos % 1'000'000 == 0) {
      text += fmt::format(".{:03}", nanos / 1'000'000);
    } else if (nanos % 1'000 == 0) {
      text += fmt::format(".{:06}", nanos / 1'000);
    } else {
      text += fmt::format(".{:09}", nanos);
    }
  }
  const auto offset_min = duration_cast<minutes>(time.get_info().offset).count();
  const auto magnitude = std::llabs(offset_min);
  // An offset of -330 minutes gives "-05:30", and zero gives "+00:00".
  text += fmt::format("{}{:02}:{:02}", offset_min < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
  return text;
}

TransitQuery transit_query(const TransitTime& time, const RequestTime& now) {
  if (time.offset_min == 0 && time.mode == TransitTimeMode::Depart) return {};
  const RequestTime at(now.get_time_zone(), now.get_sys_time() + std::chrono::minutes(time.offset_min));
  return {rfc3339_local(at), time.mode == TransitTimeMode::Arrive};
}

}  // namespace maps::app
