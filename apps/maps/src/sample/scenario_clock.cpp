#include "sample/scenario_clock.h"

#include <cstdlib>
#include <stdexcept>
#include <string_view>

namespace maps {

const date::time_zone* local_zone() {
  // The date library reads only the system's configuration; TZ overrides it as for the C
  // library's own local time.
  if (const char* tz = std::getenv("TZ"); tz != nullptr) {
    std::string_view name = tz;
    if (name.starts_with(':')) name.remove_prefix(1);
    if (!name.empty()) {
      try {
        return date::locate_zone(name);
      } catch (const std::runtime_error&) {
        // Not a zone name (a POSIX rule, say): fall back to the system zone.
      }
    }
  }
  return date::current_zone();
}

LocalTime scenario_clock_at(const date::time_zone* zone, date::sys_seconds now) {
  const date::local_days today = date::floor<date::days>(zone->to_local(now));
  const date::local_seconds nine = today + std::chrono::hours{9};
  if (zone->get_info(nine).result == date::local_info::nonexistent) return LocalTime{zone, now};
  return LocalTime{zone, nine, date::choose::earliest};
}

LocalTime scenario_clock() {
  return scenario_clock_at(local_zone(), date::floor<std::chrono::seconds>(std::chrono::system_clock::now()));
}

}  // namespace maps
