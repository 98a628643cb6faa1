#pragma once
// The grid every piece of sample data is placed on: one unit is about 267 m each way around
// the sample city centre.

#include "model/records.h"

namespace maps {

inline constexpr double kSampleCentreLat = 48.1371;
inline constexpr double kSampleCentreLon = 11.5754;
inline constexpr double kSampleUnitLat = 0.0024;
inline constexpr double kSampleUnitLon = 0.0036;

// dx units east and dy units north of the centre.
LatLon sample_point(double dx, double dy);

}  // namespace maps
