#include "sample/scenario_clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace maps {
namespace {

using std::chrono::hours;
using std::chrono::minutes;

date::sys_seconds utc(date::year_month_day day, hours h, minutes m = minutes{0}) { return date::sys_days{day} + h + m; }

struct ClockCase {
  const char* name;
  const char* zone;
  date::sys_seconds now;
  date::sys_seconds expected;
};

void PrintTo(const ClockCase& c, std::ostream* os) { *os << c.name; }

class ScenarioClock : public testing::TestWithParam<ClockCase> {};

TEST_P(ScenarioClock, NineOClockOfTheLocalDay) {
  const ClockCase& c = GetParam();
  const date::time_zone* zone = date::locate_zone(c.zone);
  const LocalTime t = scenario_clock_at(zone, c.now);
  EXPECT_EQ(t.get_time_zone(), zone);
  EXPECT_EQ(t.get_sys_time(), c.expected) << date::format("%F %T %Z", t) << " for now " << date::format("%F %T", c.now);
}

using namespace date::literals;

INSTANTIATE_TEST_SUITE_P(
    Cases, ScenarioClock,
    testing::Values(
        // 08:52 in Berlin: still 09:00 of the same day, ahead of now.
        ClockCase{"before_nine", "Europe/Berlin", utc(2026_y / 12 / 15, hours{7}, minutes{52}),
                  utc(2026_y / 12 / 15, hours{8})},
        ClockCase{"summer_offset", "Europe/Berlin", utc(2026_y / 7 / 1, hours{15}), utc(2026_y / 7 / 1, hours{7})},
        // 11:00 on 16 December in Auckland while the UTC date is still the 15th.
        ClockCase{"local_date_ahead_of_utc", "Pacific/Auckland", utc(2026_y / 12 / 15, hours{22}),
                  utc(2026_y / 12 / 15, hours{20})},
        ClockCase{"local_date_behind_utc", "America/Los_Angeles", utc(2026_y / 12 / 16, hours{3}),
                  utc(2026_y / 12 / 15, hours{17})},
        // Kwajalein went from +11 to -12 at 13:00 UTC on 30 September 1969, living through
        // that local day twice: both passes take the first 09:00 (+11).
        ClockCase{"repeated_day_first_pass", "Pacific/Kwajalein", utc(1969_y / 9 / 30, hours{1}),
                  utc(1969_y / 9 / 29, hours{22})},
        ClockCase{"repeated_day_second_pass", "Pacific/Kwajalein", utc(1969_y / 9 / 30, hours{20}),
                  utc(1969_y / 9 / 29, hours{22})},
        // Athens skipped 09:00 to 10:00 on 1 April 1979: the clock is now itself, whether
        // before or after the gap.
        ClockCase{"missing_hour_after_gap", "Europe/Athens", utc(1979_y / 4 / 1, hours{9}),
                  utc(1979_y / 4 / 1, hours{9})},
        ClockCase{"missing_hour_before_gap", "Europe/Athens", utc(1979_y / 4 / 1, hours{6}, minutes{30}),
                  utc(1979_y / 4 / 1, hours{6}, minutes{30})},
        // The day before the gap is an ordinary day.
        ClockCase{"day_before_gap", "Europe/Athens", utc(1979_y / 3 / 31, hours{12}), utc(1979_y / 3 / 31, hours{7})}),
    [](const auto& info) { return std::string(info.param.name); });

// Sets TZ for one test and puts the previous value back.
class WithTz : public testing::Test {
 protected:
  void SetUp() override {
    if (const char* old = std::getenv("TZ")) saved_ = old;
  }
  void TearDown() override {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
  }
  void set_tz(const char* value) { setenv("TZ", value, 1); }

 private:
  std::optional<std::string> saved_;
};

TEST_F(WithTz, LocalZoneFollowsTz) {
  set_tz("Asia/Tokyo");
  EXPECT_EQ(local_zone()->name(), "Asia/Tokyo");
  set_tz(":America/Santiago");
  EXPECT_EQ(local_zone()->name(), "America/Santiago");
}

TEST_F(WithTz, UnknownTzFallsBackToTheSystemZone) {
  set_tz("CET-1CEST,M3.5.0,M10.5.0/3");
  EXPECT_EQ(local_zone(), date::current_zone());
  set_tz("");
  EXPECT_EQ(local_zone(), date::current_zone());
}

TEST_F(WithTz, ScenarioClockIsNineTodayInTheLocalZone) {
  // Tokyo keeps no daylight saving time, so every day has one 09:00.
  set_tz("Asia/Tokyo");
  const LocalTime t = scenario_clock();
  EXPECT_EQ(t.get_time_zone()->name(), "Asia/Tokyo");
  const auto local = t.get_local_time();
  EXPECT_EQ(local - date::floor<date::days>(local), hours{9});
  const auto today = date::floor<date::days>(
      date::zoned_seconds{t.get_time_zone(), date::floor<std::chrono::seconds>(std::chrono::system_clock::now())}
          .get_local_time());
  // Around midnight the day may have turned between the two readings.
  EXPECT_LE((today - date::floor<date::days>(local)).count(), 1);
  EXPECT_GE((today - date::floor<date::days>(local)).count(), 0);
}

}  // namespace
}  // namespace maps
