#pragma once
// The outline of a polyline stroked with round joins and caps, for the coverage raster: one
// closed loop around the points within `radius` of the polyline. Arcs are polygons with as
// many vertices as Cairo's pen takes for the same radius and tolerance, so the two agree to
// within anti-aliasing.

#include <span>

#include "kavra_ui/render/coverage_raster.h"

namespace kavra_ui::render {

// `points` in pixel coordinates. One point draws nothing; points that all coincide draw a
// round dot, as a zero-length segment with round caps does.
void add_round_stroke(CoverageRaster& raster, std::span<const scene::Point> points, double radius, double tolerance);

}  // namespace kavra_ui::render
