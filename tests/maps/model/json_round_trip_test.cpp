/*
 * Round-trip tests over generated samples. Each value is written compactly and must be read back
 * equal through read_json and read_json_located. The value tree built by to_value must serialise
 * to the same bytes, and nlohmann's ordered parser must see an equal tree. Forty seeds drive the
 * generator, and every MapsAction and ActivePlan alternative is also checked through its dedicated
 * writer and reader pair.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "model/json_forms.h"
#include "model/json_read.h"
#include "support/model_samples.h"

namespace maps {
namespace {

// Written compactly, read back equal by both reading paths; the value form gives the same
// bytes, and an independent parser sees the same tree as the value form.
template <class T>
void expect_round_trip(const T& value) {
  std::string text;
  ASSERT_TRUE(to_json(value, text));
  const auto back = json::read_json<T>(text);
  ASSERT_TRUE(back) << back.error().to_string() << "\n" << text;
  EXPECT_TRUE(*back == value) << text;
  const auto located = json::read_json_located<T>(text);
  ASSERT_TRUE(located) << located.error().to_string() << "\n" << text;
  EXPECT_TRUE(*located == value) << text;

  const auto tree = to_value(value);
  ASSERT_TRUE(tree);
  std::string from_tree;
  value_to_json(*tree, from_tree);
  EXPECT_EQ(from_tree, text);
  // ordered_json keeps keys in insertion order, so this compares the written text against the tree
  // with an independent parser, key order included.
  EXPECT_EQ(nlohmann::ordered_json::parse(text), *tree) << text;
}

class RoundTrip : public testing::TestWithParam<std::uint32_t> {};

TEST_P(RoundTrip, EveryActionAlternative) {
  samples::Generator gen(GetParam());
  for (std::size_t i = 0; i < std::variant_size_v<MapsAction>; ++i) {
    const MapsAction action = gen.action(i);
    // Checks that the generator really produced alternative i. Otherwise a faulty generator could
    // quietly skip alternatives.
    ASSERT_EQ(action.index(), i);
    expect_round_trip(action);
    std::string text;
    ASSERT_TRUE(maps_action_to_json(action, text));
    const auto read = json_from_slice_maps_action(json_bytes(text));
    ASSERT_TRUE(read);
    EXPECT_TRUE(*read == action);
  }
}

TEST_P(RoundTrip, EveryPlanAlternative) {
  samples::Generator gen(GetParam());
  for (std::size_t i = 0; i < std::variant_size_v<ActivePlan>; ++i) {
    const ActivePlan plan = gen.plan(i);
    expect_round_trip(plan);
    std::string text;
    ASSERT_TRUE(active_plan_to_json(plan, text));
    const auto read = json_from_str_active_plan(text);
    ASSERT_TRUE(read);
    EXPECT_TRUE(*read == plan);
  }
}

TEST_P(RoundTrip, RecordsAndModel) {
  samples::Generator gen(GetParam());
  expect_round_trip(gen.model());
  expect_round_trip(gen.transit_time());
  expect_round_trip(gen.leg());
  expect_round_trip(gen.place());
  expect_round_trip(gen.region());
}

INSTANTIATE_TEST_SUITE_P(Generated, RoundTrip, testing::Range<std::uint32_t>(0, 40));

// Each loop casts indices 0..n-1 straight to the enumeration. This assumes the enumerators are
// numbered contiguously from zero, with n as the count given in the loop.
TEST(RoundTrip, EveryEnumerationValue) {
  for (int i = 0; i < 11; ++i) expect_round_trip(static_cast<PlaceCategory>(i));
  for (int i = 0; i < 4; ++i) expect_round_trip(static_cast<TravelMode>(i));
  for (int i = 0; i < 12; ++i) expect_round_trip(static_cast<Maneuver>(i));
  for (int i = 0; i < 6; ++i) expect_round_trip(static_cast<TransitMode>(i));
  for (int i = 0; i < 2; ++i) expect_round_trip(static_cast<TransitTimeMode>(i));
  for (int i = 0; i < 2; ++i) expect_round_trip(static_cast<PanelMode>(i));
}

TEST(RoundTrip, LongLists) { expect_round_trip(MapsAction{samples::long_route(3000, 200)}); }

}  // namespace
}  // namespace maps
