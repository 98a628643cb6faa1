#pragma once
// The places that came only from search answers are a cache of those answers, not the user's
// data: every answer's places are stored (so that the map, the lists and local search find
// them), but only the most recent of them stay. An unsaved place beyond the bound leaves the
// document through its delete mark, so that a replica that still has it merges soundly; the
// entry keeps nothing else, so that its texts leave the stored state too.
//
// Each UpsertPlaces gives its places a rank from a counter under the root ("places_seen"),
// so the document itself tells which places were seen last, on every replica.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "doc/access.h"
#include "model/records.h"

namespace maps {

// The places of the eight recent searches: an answer brings at most eight places, and the
// recent searches list keeps eight, so every place a recent search showed is still there.
inline constexpr std::size_t kCachedPlaces = 64;

inline constexpr std::string_view kPlacesSeenKey = "places_seen";
inline constexpr std::string_view kSeenKey = "seen";

// Gives the places about to be upserted the ranks that follow the counter, in list order, and
// moves the counter past them.
void rank_upserted_places(kdoc::Document& doc, kdoc::ObjId root, kdoc::ObjId entries, std::span<const Place> places);

// A place beyond the bound, with the rank it had when it was found there.
struct CachedPlace {
  std::string id;
  std::uint64_t seen = 0;
};

// The unsaved places of `places` (the live places as the document reads) beyond the `bound`
// most recent, oldest first, leaving out those `held` holds on to (a selection, a result on
// screen, an endpoint); at most `limit` of them.
std::vector<CachedPlace> places_beyond_bound(const kdoc::Document& doc, std::span<const Place> places,
                                             const std::function<bool(const Place&)>& held, std::size_t bound,
                                             std::size_t limit);

// Marks each entry deleted and drops its other keys. An entry that is no longer what was found
// beyond the bound (deleted, saved since, or seen again by a newer answer) is passed over.
void doc_forget_places(kdoc::Document& doc, std::span<const CachedPlace> places);

}  // namespace maps
