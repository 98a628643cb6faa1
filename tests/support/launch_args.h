#pragma once
// The application's launch flags read as the launcher reads them, for the tests that build the
// application or paint its frames from flags. Words the launcher refuses fail the test and
// read as no flags at all.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "app/launch/launch_spec.h"

namespace support {

inline kavra_ui::launch::LaunchArgs launch_args_of(const std::vector<std::string>& words) {
  const auto spec = maps::app::maps_launch_spec();
  const std::vector<std::string_view> views(words.begin(), words.end());
  auto parsed = kavra_ui::launch::LaunchArgs::parse({spec.flags, spec.options}, views);
  EXPECT_TRUE(parsed.has_value()) << parsed.error();
  return parsed.value_or(kavra_ui::launch::LaunchArgs{});
}

}  // namespace support
