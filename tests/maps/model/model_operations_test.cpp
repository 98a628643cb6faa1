/*
 * Tests the MapModel operations. commit_search trims and deduplicates queries and caps the
 * recent-search list at eight entries. default_model sets the starting values. The place
 * operations are checked on a list that holds a duplicate id, so that lookups and toggles can be
 * shown to act on the first match.
 */
#include <gtest/gtest.h>

#include "model/model.h"

namespace maps {
namespace {

// Starts from the defaults with recents replaced, then commits each query in order and returns the
// resulting list.
std::vector<std::string> recents_after(std::vector<std::string> start, std::vector<std::string> queries) {
  MapModel m = default_model();
  m.recents = std::move(start);
  for (const auto& q : queries) commit_search(m, q);
  return m.recents;
}

struct CommitCase {
  const char* name;
  std::vector<std::string> start;
  std::vector<std::string> queries;
  std::vector<std::string> expected;
};

class CommitSearch : public testing::TestWithParam<CommitCase> {};

TEST_P(CommitSearch, RecordsTheTrimmedQueryFirst) {
  const CommitCase& c = GetParam();
  EXPECT_EQ(recents_after(c.start, c.queries), c.expected);
}

// A whitespace-only query, including no-break and ideographic spaces, leaves the list unchanged.
// ASCII letters compare case-insensitively, so "CAFE" replaces "Cafe" and moves to the front.
// Non-ASCII case differences stay separate entries. The list holds at most 8 entries: a ninth
// query drops the oldest, and a starting list of 10 is cut to 8 after the insert.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommitSearch,
    testing::Values(CommitCase{"white_space_only", {"a"}, {" \t\n\u00a0\u3000"}, {"a"}},
                    CommitCase{"trimmed", {}, {"  cafe  "}, {"cafe"}},
                    CommitCase{"unicode_space_trimmed", {}, {"\u2003Marienplatz\u00a0"}, {"Marienplatz"}},
                    CommitCase{"ascii_case_replaces", {"x", "Cafe"}, {"CAFE"}, {"CAFE", "x"}},
                    CommitCase{"non_ascii_case_kept", {"\u00e9cole"}, {"\u00c9cole"}, {"\u00c9cole", "\u00e9cole"}},
                    CommitCase{"recommit_moves_to_front", {"a", "b", "c"}, {"c"}, {"c", "a", "b"}},
                    CommitCase{"ninth_drops_oldest",
                               {},
                               {"1", "2", "3", "4", "5", "6", "7", "8", "9"},
                               {"9", "8", "7", "6", "5", "4", "3", "2"}},
                    CommitCase{"merged_excess_truncated",
                               {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"},
                               {"new"},
                               {"new", "1", "2", "3", "4", "5", "6", "7"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DefaultModel, HasTheDocumentedDefaults) {
  const MapModel m = default_model();
  EXPECT_EQ(m.center, (LatLon{48.1371, 11.5754}));
  EXPECT_EQ(m.zoom, 14.4);
  EXPECT_EQ(m.origin_name, "Map centre");
  EXPECT_EQ(m.mode, TravelMode::Car);
  EXPECT_EQ(m.panel, PanelMode::Explore);
  EXPECT_EQ(m.transit_time, (TransitTime{TransitTimeMode::Depart, 0}));
  EXPECT_FALSE(m.route || m.origin || m.dest || m.selected);
  EXPECT_TRUE(m.places.empty() && m.recents.empty() && m.regions.empty());
}

class Places : public testing::Test {
 protected:
  // Ids "a" at index 0 and index 2 are deliberate duplicates, which let the tests show that
  // operations touch only the first match.
  void SetUp() override {
    model.places = {new_place("a", "A", PlaceCategory::Cafe, "", 1, 2),
                    new_place("b", "B", PlaceCategory::Park, "addr", 3, 4),
                    new_place("a", "A2", PlaceCategory::Bar, "", 5, 6)};
  }
  MapModel model = default_model();
};

// toggle_saved returns the new saved state. Only places[0] flips, while places[2] with the same id
// stays unsaved.
TEST_F(Places, ToggleSavedChangesOnlyTheFirstMatch) {
  EXPECT_TRUE(toggle_saved(model, "a"));
  EXPECT_TRUE(model.places[0].saved);
  EXPECT_FALSE(model.places[2].saved);
  EXPECT_FALSE(toggle_saved(model, "a"));
  EXPECT_FALSE(model.places[0].saved);
}

TEST_F(Places, ToggleSavedUnknownIdChangesNothing) {
  const MapModel before = model;
  EXPECT_FALSE(toggle_saved(model, "zz"));
  EXPECT_EQ(model, before);
}

// Upsert replaces the name, category, address and pos of the matching place. It keeps both the
// earlier saved flag and the place's index in the list.
TEST_F(Places, UpsertKeepsSavedAndPosition) {
  model.places[1].saved = true;
  upsert_place(model, new_place("b", "B new", PlaceCategory::Shop, "new", 7, 8));
  ASSERT_EQ(model.places.size(), 3u);
  EXPECT_EQ(model.places[1].name, "B new");
  EXPECT_EQ(model.places[1].category, PlaceCategory::Shop);
  EXPECT_EQ(model.places[1].pos, (LatLon{7, 8}));
  EXPECT_TRUE(model.places[1].saved);
}

TEST_F(Places, UpsertAppendsUnknownAndSavedSurvives) {
  Place p = new_place("c", "C", PlaceCategory::Other, "", 0, 0);
  p.saved = true;
  upsert_place(model, p);
  ASSERT_EQ(model.places.size(), 4u);
  EXPECT_EQ(model.places.back(), p);
}

// Lookup by id is case-sensitive. selected_place gives null when nothing is selected or the id is
// unknown. saved_places returns pointers into model.places itself.
TEST_F(Places, LookupsFollowTheFirstMatch) {
  ASSERT_NE(find_place(model, "a"), nullptr);
  EXPECT_EQ(find_place(model, "a")->name, "A");
  EXPECT_EQ(find_place(model, "A"), nullptr);
  EXPECT_EQ(selected_place(model), nullptr);
  model.selected = "missing";
  EXPECT_EQ(selected_place(model), nullptr);
  model.selected = "b";
  EXPECT_EQ(selected_place(model), &model.places[1]);
  model.places[2].saved = true;
  const auto saved = saved_places(model);
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0], &model.places[2]);
}

}  // namespace
}  // namespace maps
