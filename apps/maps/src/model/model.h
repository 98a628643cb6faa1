#pragma once
// The application state and the few in-memory operations the shell performs on it.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/records.h"

namespace maps {

struct MapModel {
  // The document stores the fields `kStoredMembers` lists (doc/stored_fields.h); the rest lives
  // only while the program runs.
  std::vector<Place> places;
  std::vector<std::string> recents;  // newest first
  std::optional<std::string> selected;
  std::optional<Route> route;
  std::vector<TransitJourney> transit;
  std::size_t transit_choice = 0;
  PanelMode panel = PanelMode::Explore;
  TravelMode mode = TravelMode::Car;
  std::string query;
  std::string origin_query;
  std::string dest_query;
  TransitTime transit_time;
  std::vector<Place> results;
  std::optional<LatLon> origin;
  std::string origin_name = "Map centre";
  std::optional<LatLon> dest;
  std::string dest_name;
  LatLon center{48.1371, 11.5754};
  double zoom = 14.4;
  std::string status;
  std::vector<DownloadedRegion> regions;
  bool operator==(const MapModel&) const = default;
};

// Recent searches kept by one commit; a document merged from several replicas can hold more.
inline constexpr std::size_t kMaxRecents = 8;

MapModel default_model();

Place new_place(std::string_view id, std::string_view name, PlaceCategory category, std::string_view address,
                double lat, double lon);

void commit_search(MapModel& model, std::string_view query);
// The same rule on a list of recent searches alone (the document's list, for one).
void commit_search(std::vector<std::string>& recents, std::string_view query);

std::vector<const Place*> saved_places(const MapModel& model);

// Flips the saved flag of the first place with `id`; answers the new state (false when absent).
bool toggle_saved(MapModel& model, std::string_view id);

void upsert_place(MapModel& model, Place place);

const Place* find_place(const MapModel& model, std::string_view id);

const Place* selected_place(const MapModel& model);

// Unicode White_Space.
bool is_unicode_white_space(char32_t c);

// Trims Unicode white space from both ends of a UTF-8 text.
std::string_view trim_unicode(std::string_view text);

// The longest start of a UTF-8 text that takes at most `bytes` bytes and ends where a
// character ends: the cut of a valid text is valid.
std::string_view utf8_prefix(std::string_view text, std::size_t bytes);

// Full Unicode lower-casing, the same in every locale, with the final-sigma rule of its
// context; bytes that are not UTF-8 have no case and stay as they are.
std::string lower_case_unicode(std::string_view text);
// Appends the full lower case of `c`, the character that starts at byte `at` of `text`; the
// text around it decides a capital sigma's form.
void append_lower_case(std::string& out, std::string_view text, std::size_t at, char32_t c);

// Byte equality after folding A-Z to a-z; no other character is folded.
bool equals_ignore_ascii_case(std::string_view a, std::string_view b);

}  // namespace maps
