#pragma once
// The map's geometry: Web Mercator world pixels at a fractional zoom, great-circle
// distances, line simplification, fitting points into a viewport, and the measurement
// texts the user reads. Every function is pure.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "model/records.h"

namespace maps {

inline constexpr double kDegToRad = 0.017453292519943295;
inline constexpr double kRadToDeg = 57.29577951308232;
inline constexpr double kLatLimit = 85.05112878;
inline constexpr double kEarthDiameterM = 12756274.0;
inline constexpr double kMetresPerDegree = 111319.49079327358;
inline constexpr double kEquatorM = 40075016.68557849;
inline constexpr double kTileSize = 256.0;

struct WorldPx {
  double x = 0.0;
  double y = 0.0;
  bool operator==(const WorldPx&) const = default;
};

struct FitView {
  LatLon center;
  double zoom = 0.0;
  bool operator==(const FitView&) const = default;
};

struct ScaleBar {
  std::string label;
  double length_px = 0.0;
  bool operator==(const ScaleBar&) const = default;
};

// Converts saturating: beyond the range gives the nearest end, not-a-number gives 0.
std::int64_t saturating_i64(double value);

// Nearest whole number, halves away from zero, as a saturating signed 64-bit integer.
std::int64_t rounded_i64(double value);

WorldPx project_px(double lat, double lon, double zoom);
LatLon unproject_px(double x, double y, double zoom);

double haversine_m(LatLon a, LatLon b);
double path_length_m(std::span<const LatLon> points);

// Douglas-Peucker in local metres around the first point; end points always survive.
std::vector<LatLon> simplify_polyline(std::span<const LatLon> points, double tolerance_m);

// The deepest quarter zoom from 3.0 to 18.75 at which the points' box fits the viewport
// less its margins; none for no points.
std::optional<FitView> fit_zoom(std::span<const LatLon> points, double width, double height, double margin);

std::string format_distance(double metres);
std::string format_duration(double seconds);
ScaleBar scale_bar(LatLon center, double zoom, double max_px);

}  // namespace maps
