#pragma once
// The traffic overlay: coloured segments over the streets, built from the sample streets in
// scenario builds.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/records.h"
#include "sample/sample_basemap.h"

namespace maps::app {

enum class TrafficLevel : std::uint8_t { FreeFlow, Moderate, Heavy, Standstill };

struct TrafficSegment {
  std::vector<LatLon> points;  // two points
  TrafficLevel level = TrafficLevel::FreeFlow;
  bool operator==(const TrafficSegment&) const = default;
};

struct TrafficOverlay {
  std::vector<TrafficSegment> segments;
  std::optional<std::string> source;  // "sample data" when built from the sample streets
  bool operator==(const TrafficOverlay&) const = default;
};

// Built from the sample streets; empty for an empty basemap.
TrafficOverlay sample_traffic(const SampleBasemap& basemap);
// The number of segments of each level, in level order.
std::array<std::size_t, 4> traffic_level_counts(const TrafficOverlay& overlay);

}  // namespace maps::app
