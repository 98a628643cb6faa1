/*
 * Finds known places whose name, address or category label holds the lowered query, and falls back
 * to category synonyms when no model place matches by text. It then adds the loaded points of
 * interest that are not already listed. Ordering sorts the list by how the normalized name meets
 * the normalized query, then by distance from the origin or view centre. It then drops later
 * entries whose normalized names repeat within 150 m. Normalizing lowers case, folds Latin-1
 * accented letters to base letters and collapses white space.
 */
#include "search_box/local_search.h"

#include <glib.h>

#include <algorithm>
#include <array>
#include <compare>
#include <span>

#include "geo/geo.h"
#include "model/model.h"
#include "search_box/search_box.h"

namespace maps {

namespace {

// Words that find a category although neither name nor address holds them.
std::span<const std::string_view> category_synonyms(PlaceCategory category) {
  static constexpr std::array<std::string_view, 3> kLandmark{"sight", "landmark", "tourist"};
  static constexpr std::array<std::string_view, 5> kCafe{"coffee", "cafe", "café", "espresso", "breakfast"};
  static constexpr std::array<std::string_view, 5> kRestaurant{"food", "eat", "lunch", "dinner", "restaurant"};
  static constexpr std::array<std::string_view, 5> kBar{"beer", "drink", "pub", "bar", "biergarten"};
  static constexpr std::array<std::string_view, 4> kMuseum{"art", "museum", "gallery", "history"};
  static constexpr std::array<std::string_view, 4> kPark{"park", "green", "garden", "nature"};
  static constexpr std::array<std::string_view, 5> kTransit{"station", "train", "metro", "transit", "bahnhof"};
  static constexpr std::array<std::string_view, 4> kHotel{"hotel", "stay", "sleep", "room"};
  static constexpr std::array<std::string_view, 4> kShop{"shop", "market", "store", "buy"};
  switch (category) {
    case PlaceCategory::Landmark: return kLandmark;
    case PlaceCategory::Cafe: return kCafe;
    case PlaceCategory::Restaurant: return kRestaurant;
    case PlaceCategory::Bar: return kBar;
    case PlaceCategory::Museum: return kMuseum;
    case PlaceCategory::Park: return kPark;
    case PlaceCategory::Transit: return kTransit;
    case PlaceCategory::Hotel: return kHotel;
    case PlaceCategory::Shop: return kShop;
    // Hospital and Other have no synonyms; the empty span makes category_matches_query false for
    // them.
    case PlaceCategory::Hospital:
    case PlaceCategory::Other: break;
  }
  return {};
}

// Only the text is lowered here; q must already be lowered, as match_known_places prepares it.
bool lowered_contains(std::string_view text, std::string_view q) {
  return lower_case_unicode(text).find(q) != std::string::npos;
}

// The category label counts too, so a query of "park" finds every Park place even when its name
// lacks the word.
bool text_matches(std::string_view q, std::string_view name, std::string_view address, PlaceCategory category) {
  return lowered_contains(name, q) || lowered_contains(address, q) || lowered_contains(category_label(category), q);
}

// The Latin-1 letter folded to its base letters, or empty for any other character.
std::string_view fold_latin1(gunichar c) {
  switch (c) {
    case 0xC0:
    case 0xC1:
    case 0xC2:
    case 0xC3:
    case 0xC4:
    case 0xC5:
    case 0xE0:
    case 0xE1:
    case 0xE2:
    case 0xE3:
    case 0xE4:
    case 0xE5: return "a";
    case 0xC7:
    case 0xE7: return "c";
    case 0xC8:
    case 0xC9:
    case 0xCA:
    case 0xCB:
    case 0xE8:
    case 0xE9:
    case 0xEA:
    case 0xEB: return "e";
    case 0xCC:
    case 0xCD:
    case 0xCE:
    case 0xCF:
    case 0xEC:
    case 0xED:
    case 0xEE:
    case 0xEF: return "i";
    case 0xD1:
    case 0xF1: return "n";
    case 0xD2:
    case 0xD3:
    case 0xD4:
    case 0xD5:
    case 0xD6:
    case 0xD8:
    case 0xF2:
    case 0xF3:
    case 0xF4:
    case 0xF5:
    case 0xF6:
    case 0xF8: return "o";
    case 0xD9:
    case 0xDA:
    case 0xDB:
    case 0xDC:
    case 0xF9:
    case 0xFA:
    case 0xFB:
    case 0xFC: return "u";
    case 0xDF: return "ss";
    default: return {};
  }
}

}  // namespace

std::vector<Place> local_search(const KnownPlaces& known, std::string_view query) {
  auto places = match_known_places(known, query);
  order_results(known.model, places, query);
  return places;
}

std::vector<Place> match_known_places(const KnownPlaces& known, std::string_view query) {
  const std::string q = lower_case_unicode(trim_unicode(query));
  std::vector<Place> out;
  // An empty or white-space-only query finds nothing; it would otherwise match every synonym,
  // since any text contains the empty string.
  if (q.empty()) return out;
  for (const Place& place : known.model.places) {
    if (text_matches(q, place.name, place.address, place.category)) out.push_back(place);
  }
  // Synonyms are tried for model places only when none matched by text, so a text hit hides
  // category hits among them.
  if (out.empty()) {
    for (const Place& place : known.model.places) {
      if (category_matches_query(q, place.category)) out.push_back(place);
    }
  }
  for (const Poi& poi : known.view_pois) {
    // A point of interest with the id of a listed place is skipped, so a place shown both ways
    // appears once.
    const bool listed = std::ranges::any_of(out, [&](const Place& p) { return p.id == poi.id; });
    if (listed) continue;
    // Unlike model places, points of interest also match on their kind and on synonyms, whether or
    // not anything else matched.
    const bool matches = text_matches(q, poi.name, poi.address, poi.category) ||
                         (poi.kind && lowered_contains(*poi.kind, q)) || category_matches_query(q, poi.category);
    if (matches) out.push_back(new_place(poi.id, poi.name, poi.category, poi.address, poi.lat, poi.lon));
  }
  return out;
}

void order_results(const MapModel& model, std::vector<Place>& places, std::string_view query) {
  const LatLon from = reference_point(model);
  // Sorting needs two entries, but the thinning below runs for any size.
  if (places.size() >= 2) {
    struct Keyed {
      std::uint8_t match_class;
      double distance;
      Place place;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(places.size());
    // Places are moved into the keyed entries and moved back after sorting.
    for (Place& place : places) {
      keyed.push_back({search_match_class(query, place.name), haversine_m(from, place.pos), std::move(place)});
    }
    // The sort is stable, so equal class and distance keep the matching order; strong_order gives
    // doubles a total order, NaN included, so a bad position cannot break the sort's ordering
    // requirement.
    std::ranges::stable_sort(keyed, [](const Keyed& a, const Keyed& b) {
      if (a.match_class != b.match_class) return a.match_class < b.match_class;
      return std::strong_order(a.distance, b.distance) < 0;
    });
    for (std::size_t i = 0; i < places.size(); ++i) places[i] = std::move(keyed[i].place);
  }
  struct Kept {
    std::string name;
    LatLon pos;
  };
  std::vector<Kept> kept;
  kept.reserve(places.size());
  std::vector<Place> unique;
  unique.reserve(places.size());
  // The first entry of a name wins, being the best ranked after sorting: two "Cafe X" entries 80 m
  // apart keep only the first, while entries 200 m apart both stay.
  for (Place& place : places) {
    std::string name = normalize_place_name(place.name);
    const bool duplicate = std::ranges::any_of(
        kept, [&](const Kept& k) { return k.name == name && haversine_m(k.pos, place.pos) < 150.0; });
    if (duplicate) continue;
    kept.push_back({std::move(name), place.pos});
    unique.push_back(std::move(place));
  }
  places = std::move(unique);
}

LatLon reference_point(const MapModel& model) { return model.origin.value_or(model.center); }

// Matches either way round: "good coffee" contains "coffee", and a partly typed "espr" lies within
// "espresso".
bool category_matches_query(std::string_view q, PlaceCategory category) {
  return std::ranges::any_of(category_synonyms(category), [q](std::string_view synonym) {
    return q.find(synonym) != std::string_view::npos || synonym.find(q) != std::string_view::npos;
  });
}

// Lower classes rank first: 0 exact, 1 prefix, 2 elsewhere inside, 3 absent. For query "marien",
// "Marienplatz" gives 1 and "St. Marien" gives 2. An empty normalized query puts every name in
// class 0, leaving distance to decide.
std::uint8_t search_match_class(std::string_view query, std::string_view name) {
  const std::string a = normalize_place_name(query);
  if (a.empty()) return 0;
  const std::string b = normalize_place_name(name);
  if (b == a) return 0;
  if (b.starts_with(a)) return 1;
  if (b.find(a) != std::string::npos) return 2;
  return 3;
}

std::string normalize_place_name(std::string_view text) {
  const std::string_view trimmed = trim_unicode(text);
  std::string out;
  out.reserve(text.size());
  // Starting as if after a space drops leading white space; each run of white space becomes one
  // space.
  bool after_space = true;
  std::size_t i = 0;
  while (i < trimmed.size()) {
    const auto byte = static_cast<unsigned char>(trimmed[i]);
    // ASCII bytes are lowered directly, without decoding.
    if (byte < 0x80) {
      ++i;
      if (is_unicode_white_space(byte)) {
        if (!after_space) out.push_back(' ');
        after_space = true;
        continue;
      }
      out.push_back(static_cast<char>(g_ascii_tolower(static_cast<gchar>(byte))));
      after_space = false;
      continue;
    }
    // GLib answers -1 or -2 for an invalid or truncated sequence.
    const gunichar c = g_utf8_get_char_validated(trimmed.data() + i, static_cast<gssize>(trimmed.size() - i));
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
      // Not UTF-8: the byte has no case and stays.
      out.push_back(trimmed[i++]);
      after_space = false;
      continue;
    }
    const std::size_t at = i;
    // The lead byte's sequence length advances past the whole character.
    i += static_cast<std::size_t>(g_utf8_skip[byte]);
    if (is_unicode_white_space(c)) {
      if (!after_space) out.push_back(' ');
      after_space = true;
      continue;
    }
    after_space = false;
    // Folded letters take their base form; other characters are lowered by append_lower_case from
    // their byte position.
    if (const std::string_view folded = fold_latin1(c); !folded.empty()) {
      out += folded;
    } else {
      append_lower_case(out, trimmed, at, c);
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

}  // namespace maps
