/*
 * Scales grid offsets by fixed degree steps and adds them to the centre.
 */
#include "sample/sample_grid.h"

namespace maps {

LatLon sample_point(double dx, double dy) {
  return LatLon{kSampleCentreLat + dy * kSampleUnitLat, kSampleCentreLon + dx * kSampleUnitLon};
}

}  // namespace maps
