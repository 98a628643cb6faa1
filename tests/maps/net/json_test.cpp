// The reads of a parsed answer through its value and array handles.

#include "net/json.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "net_fixture.h"

namespace maps::net {
namespace {

// Each accessor yields a value only for its own JSON kind, so a number is never a text and an
// object never an array. An integer also reads as a number. int_member takes signed and
// uint_member unsigned 64-bit values, so -3 has no unsigned reading and 2^64-1 no signed one. A
// null member counts as present, unlike a missing one.
TEST(JsonHandles, ValuesReadOnlyAsTheirOwnKind) {
  const auto doc = json(R"({"t": "x", "n": 2.5, "i": -3, "u": 18446744073709551615, "b": false,
                            "a": [1], "o": {"k": null}})");
  EXPECT_EQ(member(doc.root, "t").and_then(as_text), "x");
  EXPECT_EQ(member(doc.root, "n").and_then(as_number), 2.5);
  EXPECT_EQ(member(doc.root, "i").and_then(as_number), -3.0);
  EXPECT_EQ(member(doc.root, "n").and_then(as_text), std::nullopt);
  EXPECT_EQ(member(doc.root, "t").and_then(as_number), std::nullopt);
  EXPECT_FALSE(member(doc.root, "o").and_then(as_array).has_value());
  EXPECT_EQ(int_member(doc.root, "i"), -3);
  EXPECT_EQ(uint_member(doc.root, "i"), std::nullopt);
  EXPECT_EQ(uint_member(doc.root, "u"), 18446744073709551615u);
  EXPECT_EQ(int_member(doc.root, "u"), std::nullopt);
  EXPECT_EQ(bool_member(doc.root, "b"), false);
  EXPECT_EQ(bool_member(doc.root, "i"), std::nullopt);
  EXPECT_TRUE(member(*member(doc.root, "o"), "k").has_value());
  EXPECT_EQ(member(doc.root, "missing"), std::nullopt);
  // A lookup inside what is not an object finds nothing.
  EXPECT_EQ(text_member(*member(doc.root, "a"), "t"), std::nullopt);
}

// Iteration follows document order, at() gives nullopt from size() on, and an empty array has
// begin equal to end.
TEST(JsonHandles, ArraysWalkInOrderAndIndexWithinTheirLength) {
  const auto doc = json(R"({"a": ["zero", 1, [2], {"three": 3}, null], "empty": []})");
  const auto array = array_member(doc.root, "a");
  ASSERT_TRUE(array.has_value());
  EXPECT_EQ(array->size(), 5u);
  std::vector<bool> texts;
  for (JsonValue element : *array) texts.push_back(as_text(element).has_value());
  EXPECT_EQ(texts, (std::vector<bool>{true, false, false, false, false}));
  EXPECT_EQ(array->at(0).and_then(as_text), "zero");
  EXPECT_EQ(array->at(1).and_then(as_number), 1.0);
  EXPECT_EQ(array->at(2).and_then(as_array)->size(), 1u);
  EXPECT_EQ(number_member(*array->at(3), "three"), 3.0);
  EXPECT_TRUE(array->at(4).has_value());
  EXPECT_EQ(array->at(5), std::nullopt);

  const auto empty = array_member(doc.root, "empty");
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->size(), 0u);
  EXPECT_TRUE(empty->begin() == empty->end());
  EXPECT_EQ(empty->at(0), std::nullopt);
}

// number_pair needs an array whose first two elements are numbers, and it ignores any more.
// number_pairs skips elements that are not such pairs instead of failing, so [4, 5, 6] gives {4,
// 5} while [3], "x" and [] are dropped.
TEST(JsonHandles, NumberPairTakesTheFirstTwoNumbers) {
  EXPECT_EQ(number_pair(json("[1.5, -2, 7]").root), (std::array<double, 2>{1.5, -2.0}));
  for (const char* bad : {"[]", "[1]", "[1, \"2\"]", "[\"1\", 2]", "{\"0\": 1, \"1\": 2}", "3"}) {
    EXPECT_EQ(number_pair(json(bad).root), std::nullopt) << bad;
  }
  const auto line = json(R"([[1, 2], [3], "x", [4, 5, 6], [], [7, 8]])");
  EXPECT_EQ(number_pairs(*as_array(line.root)), (std::vector<std::array<double, 2>>{{1, 2}, {4, 5}, {7, 8}}));
  EXPECT_TRUE(number_pairs(*as_array(json("[]").root)).empty());
}

// The array handle taken before the move still reads the elements afterwards, so handles must not
// depend on the address of the JsonDocument object.
TEST(JsonHandles, ValuesStayValidWhileTheirDocumentMoves) {
  auto doc = json(R"({"list": [{"name": "first"}, {"name": "second"}]})");
  const auto list = array_member(doc.root, "list");
  ASSERT_TRUE(list.has_value());
  const JsonDocument moved = std::move(doc);
  std::vector<std::string> names;
  for (JsonValue element : *list) names.emplace_back(text_member(element, "name").value_or("?"));
  EXPECT_EQ(names, (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(text_member(*array_member(moved.root, "list")->at(1), "name"), "second");
}

}  // namespace
}  // namespace maps::net
