#pragma once
// The generated city map that scenario and shot builds paint in place of basemap tiles.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "model/records.h"
#include "sample/sample_rng.h"

namespace maps {

enum class AreaKind : std::uint8_t { Water, Park, Block };
enum class StreetClass : std::uint8_t { Primary, Secondary, Local, Lane };

// A closed polygon; the last point is not repeated.
struct SampleArea {
  std::vector<LatLon> points;
  AreaKind kind = AreaKind::Block;
  bool operator==(const SampleArea&) const = default;
};

struct SampleStreet {
  std::vector<LatLon> points;
  StreetClass street_class = StreetClass::Local;
  bool operator==(const SampleStreet&) const = default;
};

// Empty in the live build and the empty scenario.
struct SampleBasemap {
  std::vector<SampleArea> areas;
  std::vector<SampleStreet> streets;
  std::vector<LatLon> river;
  bool operator==(const SampleBasemap&) const = default;
};

bool sample_basemap_is_empty(const SampleBasemap& map);

// An oval of `n` points around `centre` (degrees); `rx` and `ry` are radii in grid units, each
// point's radius jittered by one draw of `rng`.
std::vector<LatLon> sample_blob(SampleRng& rng, LatLon centre, double rx, double ry, std::size_t n);

// River, parks, water, blocks and streets from one fresh generator; the same on every call.
SampleBasemap sample_basemap();

}  // namespace maps
