// The application keeps the document's cache of answered places within its bound: answers that
// arrive from the services or over the bus push the oldest out, while the places the user sees
// or refers to stay, and a document that gathered many answers before is brought within the
// bound over a few ticks.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "app_harness.h"
#include "doc/entries.h"
#include "doc/place_cache.h"
#include "search_box/local_search.h"

namespace maps::app {
namespace {

using testing::AppHarness;

std::vector<Place> answer(std::size_t n) {
  std::vector<Place> places;
  for (std::size_t k = 0; k < 8; ++k) {
    places.push_back(new_place(fmt::format("s{:03}-{}", n, k), fmt::format("Answer {} {}", n, k), PlaceCategory::Bar,
                               "", 48.13 + 0.0005 * static_cast<double>(n % 40), 11.57 + 0.0005 * static_cast<double>(k)));
  }
  return places;
}

std::size_t unsaved_in(const MapModel& model) {
  return static_cast<std::size_t>(std::ranges::count(model.places, false, &Place::saved));
}

bool has(const MapModel& model, const std::string& id) {
  return std::ranges::any_of(model.places, [&](const Place& p) { return p.id == id; });
}

[[nodiscard]] ::testing::AssertionResult tick_until_settled(AppHarness& h) {
  for (int i = 0; i < 200 && (i == 0 || h.app.needs_tick()); ++i) {
    if (auto ticked = h.tick_and_commit(); !ticked) return ticked;
  }
  if (h.app.needs_tick()) return ::testing::AssertionFailure() << "the cache was not brought within its bound in 200 ticks";
  return ::testing::AssertionSuccess();
}

TEST(PlaceCacheInTheApp, AnswersPushOutTheOldestWhileHeldPlacesStay) {
  AppHarness h;
  ASSERT_TRUE(h.tick_and_commit());
  for (std::size_t n = 0; n < 30; ++n) {
    // An answer is shown only for the text in the field.
    h.app.model.query = fmt::format("query {}", n);
    ASSERT_TRUE(h.send(net::reply::Search{answer(n), h.app.model.query}));
    ASSERT_TRUE(h.tick_and_commit());
    if (n == 2) {
      // The user saves one, keeps another selected and routes to a third.
      h.app.select_place(answer(1)[4].id);
      h.app.toggle_selected_saved(h.state);
      h.app.select_place(answer(0)[2].id);
      h.app.model.dest = answer(2)[5].pos;
      h.app.search_box.open = true;  // answers from now on go to the dropdown: the selection stays
    }
    // Over the bus, beside the services.
    if (n % 5 == 4) h.write_elsewhere(UpsertPlaces{answer(100 + n)});
    ASSERT_TRUE(h.tick_and_commit());
    const MapModel stored = h.stored();
    // Beyond the bound: the selection, and the results on screen (the destination among them).
    EXPECT_LE(unsaved_in(stored), kCachedPlaces + 9) << "after answer " << n;
    EXPECT_EQ(h.app.model.places, stored.places) << "after answer " << n;
  }
  const MapModel stored = h.stored();
  for (const auto& id : {answer(1)[4].id, answer(0)[2].id, answer(29)[0].id}) EXPECT_TRUE(has(stored, id)) << id;
  for (const Place& result : answer(2)) EXPECT_TRUE(has(stored, result.id)) << result.id;
  EXPECT_FALSE(has(stored, answer(3)[0].id));
  EXPECT_FALSE(has(stored, answer(0)[0].id));
  EXPECT_EQ(unsaved_in(stored), kCachedPlaces + 9);
  EXPECT_FALSE(h.app.needs_tick());
}

TEST(PlaceCacheInTheApp, ADocumentOfManyAnswersIsBroughtWithinTheBoundAStepATime) {
  AppHarness h;
  auto& doc = h.state.document();
  // As an older build stored them: no ranks.
  const kdoc::ObjId entries = ensure_map(doc, ensure_root(doc), "places");
  for (std::size_t i = 0; i < 2000; ++i) {
    Place p = answer(i / 8)[i % 8];
    p.saved = i % 100 == 0;
    write_entry(doc, entries, p.id, p, write_place_fields);
  }
  ASSERT_TRUE(doc.commit().has_value());

  ASSERT_TRUE(h.tick_and_commit());
  EXPECT_TRUE(h.app.needs_tick()) << "more wait to go";
  // A window waits for the next instant the application names: none, so it ticks every frame
  // instead of waiting for input.
  EXPECT_FALSE(h.app.next_tick_at().has_value());
  EXPECT_GE(unsaved_in(h.app.model), 2000u - 20u - 256u);
  ASSERT_TRUE(tick_until_settled(h));
  const MapModel stored = h.stored();
  EXPECT_EQ(unsaved_in(stored), kCachedPlaces);
  EXPECT_EQ(stored.places.size() - unsaved_in(stored), 20u) << "every saved place stays";
  EXPECT_EQ(h.app.model.places, stored.places);
  // Local search still finds what the kept places hold.
  const auto found = local_search(h.app.known_places(), stored.places.back().name);
  ASSERT_FALSE(found.empty());
  EXPECT_EQ(found.front().id, stored.places.back().id);
}

}  // namespace
}  // namespace maps::app
