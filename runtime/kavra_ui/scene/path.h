#pragma once
// A vector path: subpaths of lines and Bézier curves, in user coordinates.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "kavra_ui/scene/geometry.h"

namespace kavra_ui::scene {

class Path {
 public:
  enum class Verb : std::uint8_t { Move, Line, Quad, Cubic, Close };

  Path& move_to(Point p);
  Path& line_to(Point p);
  Path& quad_to(Point control, Point end);
  Path& cubic_to(Point c1, Point c2, Point end);
  Path& close();

  // An open polyline (`closed` false) or a polygon through the points.
  static Path polyline(std::span<const Point> points, bool closed);

  const std::vector<Verb>& verbs() const { return verbs_; }
  // The points of all verbs in order: one for Move and Line, two for Quad, three for Cubic.
  const std::vector<Point>& points() const { return points_; }
  bool empty() const { return verbs_.empty(); }
  // Bounds of every point, control points included; none for an empty path.
  std::optional<Rect> control_bounds() const;

  bool operator==(const Path&) const = default;

 private:
  std::vector<Verb> verbs_;
  std::vector<Point> points_;
};

}  // namespace kavra_ui::scene
