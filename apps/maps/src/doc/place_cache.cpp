/*
 * Keeps the search-result places in the document to a bounded cache. Each upsert stamps places
 * with rising ranks from a counter under the root. `places_beyond_bound` ranks the live unsaved
 * places and picks the oldest ones past the bound that nothing holds. `doc_forget_places` then
 * tombstones those entries, but only if they still carry the rank they had when picked.
 */
#include "doc/place_cache.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "doc/model_parts.h"

namespace maps {

// A missing counter starts at 0, so the first place gets rank 1, and 0 stays free to mean
// "unranked". For example, with a counter of 5, three places get 6, 7 and 8, and the counter
// becomes 8.
void rank_upserted_places(kdoc::Document& doc, kdoc::ObjId root, kdoc::ObjId entries, std::span<const Place> places) {
  std::uint64_t seen = get_u64(doc, root, kPlacesSeenKey).value_or(0);
  for (const Place& place : places) put_u64(doc, ensure_map(doc, entries, place.id), kSeenKey, ++seen);
  put_u64(doc, root, kPlacesSeenKey, seen);
}

std::vector<CachedPlace> places_beyond_bound(const kdoc::Document& doc, std::span<const Place> places,
                                             const std::function<bool(const Place&)>& held, std::size_t bound,
                                             std::size_t limit) {
  // Counting first keeps the usual case (within the bound) free of document reads.
  const auto unsaved = static_cast<std::size_t>(std::ranges::count(places, false, &Place::saved));
  if (unsaved <= bound || limit == 0) return {};
  const auto root = get_map(doc, kdoc::ROOT, kRootKey);
  const auto entries = root ? get_map(doc, *root, kPlacesKey) : std::nullopt;
  if (!entries) return {};

  struct Ranked {
    std::uint64_t seen;
    const Place* place;
  };
  std::vector<Ranked> ranked;
  ranked.reserve(unsaved);
  for (const Place& place : places) {
    if (place.saved) continue;
    const auto entry = get_map(doc, *entries, place.id);
    ranked.push_back({entry ? get_u64(doc, *entry, kSeenKey).value_or(0) : 0, &place});
  }
  // Newest first; places stored by an older build carry no rank and are the first to go.
  std::ranges::sort(ranked, [](const Ranked& a, const Ranked& b) {
    return a.seen != b.seen ? a.seen > b.seen : a.place->id > b.place->id;
  });
  std::vector<CachedPlace> beyond;
  // Walks backwards from the oldest entry down to index `bound`. Places that are held are skipped
  // and do not count toward `limit`. For example, with 70 unsaved places and a bound of 64,
  // indices 69 to 64 are the six candidates.
  for (std::size_t i = ranked.size(); i-- > bound && beyond.size() < limit;) {
    if (!held(*ranked[i].place)) beyond.push_back({ranked[i].place->id, ranked[i].seen});
  }
  return beyond;
}

void doc_forget_places(kdoc::Document& doc, std::span<const CachedPlace> places) {
  const auto root = get_map(doc, kdoc::ROOT, kRootKey);
  const auto entries = root ? get_map(doc, *root, kPlacesKey) : std::nullopt;
  if (!entries) return;
  for (const CachedPlace& place : places) {
    const auto entry = get_map(doc, *entries, place.id);
    // Compares the rank with the one recorded when the place was picked. A place ranked again by a
    // newer upsert therefore survives.
    if (!entry || is_deleted(doc, *entry) || get_bool(doc, *entry, "saved").value_or(false) ||
        get_u64(doc, *entry, kSeenKey).value_or(0) != place.seen) {
      continue;
    }
    // The delete mark is set before the other keys are dropped, and "deleted" is the only key
    // kept.
    put_bool(doc, *entry, "deleted", true);
    for (const auto& key : doc.keys(*entry).value_or(std::vector<std::string>{})) {
      if (key != "deleted") (void)doc.delete_key(*entry, key);
    }
  }
}

}  // namespace maps
