/*
 * Checks how a RequestTime, an instant paired with a time zone, is turned into request text.
 * rfc3339_local writes the zone's local wall time with its UTC offset and the shortest exact
 * fraction of a second. transit_query turns a depart or arrive offset in minutes into an optional
 * time text and an arrive flag, always working from local 09:30 in Berlin. The last test ties
 * request_clock of a default harness app to the scenario clock.
 */
#include "app/update/request_clock.h"

#include <gtest/gtest.h>

#include "app_harness.h"
#include "sample/scenario_clock.h"

namespace maps::app {
namespace {

using namespace std::chrono;

// 2025-03-14 08:30:00 UTC.
constexpr sys_seconds kInstant{seconds{1741941000}};

// Looks the zone up by name and shifts kInstant by `after`, so every case renders the same instant
// and differs only in zone and sub-second part.
RequestTime at(const char* zone, system_clock::duration after = {}) {
  return RequestTime(date::locate_zone(zone), system_clock::time_point(kInstant) + after);
}

struct TextCase {
  std::string name;
  const char* zone;
  system_clock::duration after;
  std::string text;
};

class Rfc3339 : public ::testing::TestWithParam<TextCase> {};

// The fraction takes 3, 6 or 9 digits, whichever is the shortest exact form: 250 ms gives .250,
// 1500 µs gives .001500 and 7 ns gives .000000007. A whole second gets no fraction at all.
TEST_P(Rfc3339, LocalTimeWithShortestFractionAndOffset) {
  EXPECT_EQ(rfc3339_local(at(GetParam().zone, GetParam().after)), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, Rfc3339,
    ::testing::Values(TextCase{"WholeSecond", "Europe/Berlin", {}, "2025-03-14T09:30:00+01:00"},
                      TextCase{"Milliseconds", "Europe/Berlin", milliseconds{250}, "2025-03-14T09:30:00.250+01:00"},
                      TextCase{"Microseconds", "Europe/Berlin", microseconds{1500}, "2025-03-14T09:30:00.001500+01:00"},
                      TextCase{"Nanoseconds", "Europe/Berlin", nanoseconds{7}, "2025-03-14T09:30:00.000000007+01:00"},
                      TextCase{"Utc", "Etc/UTC", {}, "2025-03-14T08:30:00+00:00"},
                      TextCase{"WestOfGreenwich", "America/New_York", {}, "2025-03-14T04:30:00-04:00"},
                      TextCase{"HalfHourOffset", "Asia/Kolkata", {}, "2025-03-14T14:00:00+05:30"}),
    [](const auto& info) { return info.param.name; });

// One transit time setting and the query it must produce, judged at 09:30 Berlin time.
struct QueryCase {
  std::string name;
  TransitTime time;
  TransitQuery query;
};

class TransitQueries : public ::testing::TestWithParam<QueryCase> {};

TEST_P(TransitQueries, FollowTheTransitTime) {
  EXPECT_EQ(transit_query(GetParam().time, at("Europe/Berlin")), GetParam().query);
}

INSTANTIATE_TEST_SUITE_P(
    Times, TransitQueries,
    ::testing::Values(QueryCase{"LeaveNow", {TransitTimeMode::Depart, 0}, {std::nullopt, false}},
                      QueryCase{"DepartIn30", {TransitTimeMode::Depart, 30}, {"2025-03-14T10:00:00+01:00", false}},
                      QueryCase{"DepartEarlier", {TransitTimeMode::Depart, -45}, {"2025-03-14T08:45:00+01:00", false}},
                      QueryCase{"ArriveNow", {TransitTimeMode::Arrive, 0}, {"2025-03-14T09:30:00+01:00", true}}),
    [](const auto& info) { return info.param.name; });

TEST(TransitQueries, OffsetAcrossAClockChangeTakesTheNewOffset) {
  // 2025-03-30 00:30 UTC is 01:30 in Berlin; two hours later the clocks have gone forward.
  const RequestTime before(date::locate_zone("Europe/Berlin"), sys_seconds{seconds{1743294600}});
  // 00:30 UTC plus 120 minutes is 02:30 UTC, which after the change reads 04:30 at +02:00. Adding
  // the minutes to the old +01:00 wall time would wrongly give 03:30.
  EXPECT_EQ(transit_query({TransitTimeMode::Depart, 120}, before).time, "2025-03-30T04:30:00+02:00");
}

TEST(RequestClock, ScenarioBuildsPlanFromNineOClock) {
  testing::AppHarness h;
  const RequestTime clock = request_clock(h.app);
  EXPECT_EQ(clock.get_sys_time(), scenario_clock().get_sys_time());
  // The local time is floored to whole seconds, so any fraction in the scenario clock cannot break
  // the text match.
  EXPECT_EQ(date::format("%H:%M:%S", floor<seconds>(clock.get_local_time())), "09:00:00");
}

}  // namespace
}  // namespace maps::app
