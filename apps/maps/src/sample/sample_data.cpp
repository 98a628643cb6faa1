/*
 * Provides fixed sample content for scenario builds: places, a whole model, a car route, three
 * transit journeys, points of interest, area search hits and saved regions, placed on the grid
 * through sample_point. Times are minutes after 09:00 turned into clock text by sample_clock_text.
 * Leg paths are L-shaped, running along x first and then y, with a point at every whole grid
 * number that grid_steps finds between the ends. Nothing draws randomness, so each call returns
 * equal values.
 */
#include "sample/sample_data.h"

#include <fmt/format.h>

#include <cmath>
#include <optional>
#include <utility>

#include "geo/geo.h"
#include "sample/sample_grid.h"

namespace maps {
namespace {

// How close a step may come to the end of a run before the end itself takes its place.
constexpr double kGridEpsilon = 1e-9;

// The average speed the sample route is driven at, metres per second.
constexpr double kSampleRouteSpeed = 80.0 / 9.0;

// Converts grid offsets to degrees before building the place.
Place grid_place(std::string_view id, std::string_view name, PlaceCategory category, std::string_view address,
                 double dx, double dy) {
  const LatLon pos = sample_point(dx, dy);
  return new_place(id, name, category, address, pos.lat, pos.lon);
}

// The short walk out of the Marienplatz station that ends every sample journey.
TransitLeg final_walk(std::uint32_t dep, std::uint32_t arr) {
  // grid_steps(0, 0.2) is [0.2] and grid_steps(0, −0.2) is [−0.2], so the path has three points.
  return sample_walk_leg("Marienplatz", "Marienplatz", dep, arr, 2, sample_leg_path(0, 0, 0.2, -0.2));
}

// The corners of an L-shaped leg path on the grid, as sample_leg_path takes them.
struct GridRun {
  // The run goes from (x0, y0) along x to x1, then along y at x1 to y1.
  double x0, y0, x1, y1;
};

// One row of the ride-leg table; times are minutes after 09:00.
struct Ride {
  TransitMode mode;
  const char* line;
  const char* headsign;
  const char* from_name;
  const char* to_name;
  std::uint32_t dep;
  std::uint32_t arr;
  std::uint32_t duration_min;
  std::uint32_t num_stops;
  GridRun path;
  const char* agency;
  const char* color;
  const char* text_color;
  bool realtime;
};

// TransitLeg is filled by position, and its order puts colour, text colour and agency in a
// different order from Ride, so each argument must stay in its slot.
TransitLeg ride_leg(const Ride& ride) {
  return TransitLeg{ride.mode,
                    ride.line,
                    ride.headsign,
                    ride.from_name,
                    ride.to_name,
                    sample_clock_text(ride.dep),
                    sample_clock_text(ride.arr),
                    ride.duration_min,
                    ride.num_stops,
                    sample_leg_path(ride.path.x0, ride.path.y0, ride.path.x1, ride.path.y1),
                    ride.color,
                    ride.text_color,
                    ride.agency,
                    ride.realtime};
}

// Departure and arrival are minutes after 09:00; the count of transfers is passed as given.
TransitJourney journey(std::uint32_t dep, std::uint32_t arr, std::uint32_t duration_min, std::uint32_t transfers,
                       std::vector<TransitLeg> legs) {
  return TransitJourney{sample_clock_text(dep), sample_clock_text(arr), duration_min, transfers, std::move(legs)};
}

}  // namespace

std::vector<Place> sample_places() {
  return {
      grid_place("marienplatz", "Marienplatz", PlaceCategory::Landmark, "Marienplatz 1, 80331 München", 0, 0),
      grid_place("cafe-glueck", "Café Glück", PlaceCategory::Cafe, "Theatinerstraße 18", 2.6, 2.1),
      grid_place("stadtmuseum", "Stadtmuseum", PlaceCategory::Museum, "St.-Jakobs-Platz 1", -2.1, -1.2),
      grid_place("isar-biergarten", "Isar Biergarten", PlaceCategory::Bar, "Am Kanal 4", 7.4, -2.6),
      grid_place("hofgarten", "Hofgarten", PlaceCategory::Park, "Hofgartenstraße", 1.5, 5.4),
      grid_place("hauptbahnhof", "Hauptbahnhof", PlaceCategory::Transit, "Bahnhofplatz 2", -9.0, 1.1),
      grid_place("hotel-vier", "Hotel Vier Türme", PlaceCategory::Hotel, "Sendlinger Str. 44", 3.8, -4.2),
      grid_place("viktualienmarkt", "Viktualienmarkt", PlaceCategory::Shop, "Viktualienmarkt 3", 0.3, -2.1),
  };
}

MapModel sample_model() {
  MapModel model = default_model();
  model.places = sample_places();
  toggle_saved(model, "hofgarten");
  toggle_saved(model, "cafe-glueck");
  model.recents = {"Marienplatz", "coffee near me", "Hauptbahnhof"};
  for (const Place& place : model.places) {
    // Of sample_places this keeps four, in table order: the landmark, the café, the museum and the
    // shop.
    switch (place.category) {
      case PlaceCategory::Landmark:
      case PlaceCategory::Cafe:
      case PlaceCategory::Museum:
      case PlaceCategory::Shop: model.results.push_back(place); break;
      default: break;
    }
  }
  model.selected = "marienplatz";
  // The origin at grid (−6.5, −6) is where the route and every journey's first walk start.
  model.origin = sample_point(-6.5, -6);
  model.origin_name = "Sendling, München";
  model.dest = sample_point(0, 0);
  model.dest_name = "Marienplatz";
  model.route = sample_route();
  model.transit = sample_journeys();
  model.panel = PanelMode::Directions;
  model.mode = TravelMode::Car;
  model.query = "Marienplatz";
  model.center = LatLon{48.1331, 11.5724};
  model.zoom = 14.6;
  return model;
}

Route sample_route() {
  Route route;
  route.mode = TravelMode::Car;
  // East along the southern street to the corner, then north to Marienplatz; the corner and
  // the end each appear twice, as a router's step boundaries do.
  for (double x = -6.5; x <= 0; x += 1) route.geometry.push_back(sample_point(x, -6));
  route.geometry.push_back(sample_point(0, -6));
  // Starts at −6 and ends at 0, so the corner and the end each get a second point.
  for (double y = -6; y <= 0; y += 1) route.geometry.push_back(sample_point(0, y));
  route.geometry.push_back(sample_point(0, 0));
  route.distance_m = path_length_m(route.geometry);
  // Distance over 80/9 m/s, which is 32 km/h: a 3200 m path takes 360 s.
  route.duration_s = route.distance_m / kSampleRouteSpeed;
  // Step distances are fixed, summing to 2910 m, and are not derived from the geometry.
  route.steps = {
      {"Head east on Lindwurmstraße", 240, Maneuver::Depart},
      {"Continue onto Pettenkoferstraße", 1320, Maneuver::Continue},
      {"Turn left onto Sendlinger Straße", 80, Maneuver::Left},
      {"Continue north toward the Altstadt", 1180, Maneuver::Continue},
      {"Slight right into the pedestrian zone", 90, Maneuver::SlightRight},
      {"Arrive at Marienplatz", 0, Maneuver::Arrive},
  };
  route.from = sample_point(-6.5, -6);
  route.to = sample_point(0, 0);
  return route;
}

std::string sample_clock_text(std::uint32_t minutes) {
  // 540 minutes is 09:00: 12 gives 552, "09:12"; the hour does not wrap, so 1500 gives "34:00".
  const std::uint64_t total = 540 + static_cast<std::uint64_t>(minutes);
  return fmt::format("{:02}:{:02}", total / 60, total % 60);
}

// Lists the whole numbers strictly between a and b in the direction of travel, then b; a and b
// closer than the epsilon give an empty list. With a −6.5 and b −5: start −7 is behind a and
// skipped, −6 is kept, −5 reaches b and stops, then b is added, giving [−6, −5].
std::vector<double> grid_steps(double a, double b) {
  std::vector<double> steps;
  const double span = std::abs(b - a);
  if (span < kGridEpsilon) return steps;
  const double dir = b > a ? 1.0 : -1.0;
  // Rounding toward b's opposite side can land on or behind a; the test below drops such a value.
  const double start = b > a ? std::floor(a) : std::ceil(a);
  // The whole numbers from `start` on to `b` are never more than this many.
  const double most = std::ceil(span) + 2;
  for (double i = 0; i < most; i += 1) {
    const double v = start + dir * i;
    // A whole number at b, within the epsilon, is left for the push below so b is not listed
    // twice.
    if (dir * (b - v) <= kGridEpsilon) break;
    if (dir * (v - a) > 0) steps.push_back(v);
  }
  // b closes the list even when it is not a whole number.
  steps.push_back(b);
  return steps;
}

std::vector<LatLon> sample_leg_path(double x0, double y0, double x1, double y1) {
  // The start is added once; neither run's list contains its own starting value.
  std::vector<LatLon> path{sample_point(x0, y0)};
  for (double x : grid_steps(x0, x1)) path.push_back(sample_point(x, y0));
  for (double y : grid_steps(y0, y1)) path.push_back(sample_point(x1, y));
  return path;
}

TransitLeg sample_walk_leg(std::string_view from_name, std::string_view to_name, std::uint32_t dep, std::uint32_t arr,
                           std::uint32_t duration_min, std::vector<LatLon> path) {
  // Line, headsign, colours and agency keep TransitLeg's defaults for a walk.
  TransitLeg leg;
  leg.mode = TransitMode::Walk;
  leg.from_name = from_name;
  leg.to_name = to_name;
  leg.dep = sample_clock_text(dep);
  leg.arr = sample_clock_text(arr);
  leg.duration_min = duration_min;
  leg.geometry = std::move(path);
  return leg;
}

std::vector<TransitJourney> sample_journeys() {
  return {
      journey(12, 26, 14, 0,
              {sample_walk_leg("Your location", "Goetheplatz", 12, 16, 4, sample_leg_path(-6.5, -6, -5, -5)),
               ride_leg({TransitMode::Subway,
                         "U3",
                         "→ Moosach",
                         "Goetheplatz",
                         "Marienplatz",
                         17,
                         23,
                         6,
                         3,
                         {-5, -5, 0, 0},
                         "MVG",
                         "eb690b",
                         "ffffff",
                         true}),
               final_walk(24, 26)}),
      journey(8, 27, 19, 1,
              {sample_walk_leg("Your location", "Sendlinger Tor", 8, 11, 3, sample_leg_path(-6.5, -6, -4, -4)),
               ride_leg({TransitMode::Tram,
                         "17",
                         "→ Schwanseestraße",
                         "Sendlinger Tor",
                         "Reichenbachplatz",
                         12,
                         16,
                         4,
                         2,
                         {-4, -4, -2, -1.5},
                         "MVG",
                         "e30613",
                         "ffffff",
                         true}),
               ride_leg({TransitMode::Bus,
                         "52",
                         "→ Tierpark",
                         "Reichenbachplatz",
                         "Marienplatz",
                         19,
                         25,
                         6,
                         3,
                         {-2, -1.5, 0, 0},
                         "MVG",
                         "005e82",
                         "ffffff",
                         false}),
               final_walk(25, 27)}),
      journey(5, 29, 24, 1,
              {sample_walk_leg("Your location", "Poccistraße", 5, 10, 5, sample_leg_path(-6.5, -6, -6, -4.5)),
               ride_leg({TransitMode::Subway,
                         "U3/U6",
                         "→ Garching",
                         "Poccistraße",
                         "Odeonsplatz",
                         13,
                         21,
                         8,
                         4,
                         {-6, -4.5, 1.5, 5},
                         "MVG",
                         "0065ae",
                         "ffffff",
                         true}),
               ride_leg({TransitMode::Rail,
                         "S1",
                         "→ Ostbahnhof",
                         "Odeonsplatz",
                         "Marienplatz",
                         24,
                         27,
                         3,
                         1,
                         {1.5, 5, 0, 0},
                         "DB Regio AG S-Bahn München",
                         "16bae7",
                         "ffffff",
                         true}),
               final_walk(27, 29)}),
  };
}

// Sets only id, name, position and category; the table in sample_pois fills the optional texts.
Poi sample_poi(std::string_view id, std::string_view name, PlaceCategory category, double dx, double dy) {
  const LatLon pos = sample_point(dx, dy);
  Poi poi;
  poi.id = id;
  poi.name = name;
  poi.lat = pos.lat;
  poi.lon = pos.lon;
  poi.category = category;
  return poi;
}

std::vector<Poi> sample_pois() {
  // Null stands for an absent optional text.
  struct Row {
    const char* id;
    const char* name;
    PlaceCategory category;
    double dx, dy;
    const char* address;
    const char* opening_hours;
    const char* website;
    const char* phone;
    const char* kind;
  };
  // Each row is id, name, category, grid x and y, then address, opening hours, website, phone and
  // kind.
  static constexpr Row kRows[] = {
      {"osm-node-201", "Café Tambosi", PlaceCategory::Cafe, 1.2, 1.6, "Theatinerstraße 12, München",
       "Mo–Sa 08:00–20:00", "https://www.cafe-tambosi.example", "+49 89 5550 2010", "coffee"},
      {"osm-node-202", "Ratskeller", PlaceCategory::Restaurant, -0.8, 0.6, "Sparkassenstraße 2, München", "11:00–23:30",
       nullptr, nullptr, "bavarian"},
      {"osm-node-203", "Hofbräuhaus", PlaceCategory::Bar, 1.6, 0.9, "Am Platzl 9, München", "09:00–24:00",
       "https://www.hofbraeuhaus.example", nullptr, "beer garden"},
      {"osm-way-204", "Jüdisches Museum", PlaceCategory::Museum, -2.0, -1.0, "St.-Jakobs-Platz 1", "Tu–Su 10:00–18:00",
       nullptr, nullptr, nullptr},
      {"osm-node-205", "Marienplatz (U/S)", PlaceCategory::Transit, 0.2, -0.3, "", "24/7", nullptr, nullptr, nullptr},
      {"osm-node-206", "Rischart Backhaus", PlaceCategory::Shop, 0.6, -0.9, "", "06:00–19:00", nullptr, nullptr,
       "bakery"},
      {"osm-node-207", "St. Michael", PlaceCategory::Landmark, -1.6, 0.2, "Neuhauser Str. 2", nullptr, nullptr, nullptr,
       nullptr},
      {"osm-node-208", "Viktualien Café", PlaceCategory::Cafe, 0.5, -2.0, "", "08:00–22:00", nullptr, nullptr, nullptr},
      {"osm-node-209", "Hotel Blauer Bock", PlaceCategory::Hotel, 3.8, -4.0, "Sendlinger Str. 44", nullptr, nullptr,
       "+49 89 5550 2090", nullptr},
      {"osm-way-210", "Hofgarten", PlaceCategory::Park, 1.5, 5.2, "", nullptr, nullptr, nullptr, "park"},
  };
  // A null entry becomes an absent text; a present one is copied into a string.
  const auto text = [](const char* value) { return value ? std::optional<std::string>(value) : std::nullopt; };
  std::vector<Poi> pois;
  for (const Row& row : kRows) {
    Poi poi = sample_poi(row.id, row.name, row.category, row.dx, row.dy);
    // Address is copied as it stands, so rows without one keep an empty string rather than no
    // value.
    poi.address = row.address;
    poi.opening_hours = text(row.opening_hours);
    poi.website = text(row.website);
    poi.phone = text(row.phone);
    poi.kind = text(row.kind);
    pois.push_back(std::move(poi));
  }
  return pois;
}

std::vector<SearchHit> sample_area_hits() {
  // Each hit is a name, a detail line, a point and a bounding box whose min and max corners
  // area_and_zoom fits when the hit is chosen.
  return {
      {"Munich", "Bavaria, Germany", {48.1371, 11.5754}, {{48.0616, 11.3608}, {48.2482, 11.7229}}},
      {"München Hauptbahnhof", "Bahnhofplatz, München", {48.1402, 11.5586}, {{48.1382, 11.5556}, {48.1422, 11.5616}}},
      {"Marienplatz", "Altstadt-Lehel, München", {48.1374, 11.5755}, {{48.1364, 11.5745}, {48.1384, 11.5765}}},
  };
}

std::vector<DownloadedRegion> sample_regions() {
  return {
      {"region-demo-1", "München Altstadt", sample_point(-6, -6), sample_point(6, 6), 13, 16, 1148},
      {"region-demo-2", "Hauptbahnhof", sample_point(-11, -2), sample_point(-6, 3), 14, 17, 412},
  };
}

}  // namespace maps
