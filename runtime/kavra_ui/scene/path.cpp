/*
 * Builds paths by appending one verb per call and that verb's points to a parallel list, so points
 * are read back by walking the verbs in order. polyline fills both lists at once, and
 * control_bounds boxes every stored point.
 */
#include "kavra_ui/scene/path.h"

#include <algorithm>

namespace kavra_ui::scene {

Path& Path::move_to(Point p) {
  verbs_.push_back(Verb::Move);
  points_.push_back(p);
  return *this;
}

Path& Path::line_to(Point p) {
  verbs_.push_back(Verb::Line);
  points_.push_back(p);
  return *this;
}

Path& Path::quad_to(Point control, Point end) {
  verbs_.push_back(Verb::Quad);
  points_.push_back(control);
  points_.push_back(end);
  return *this;
}

Path& Path::cubic_to(Point c1, Point c2, Point end) {
  verbs_.push_back(Verb::Cubic);
  points_.push_back(c1);
  points_.push_back(c2);
  points_.push_back(end);
  return *this;
}

Path& Path::close() {
  verbs_.push_back(Verb::Close);
  return *this;
}

Path Path::polyline(std::span<const Point> points, bool closed) {
  Path path;
  if (points.empty()) return path;
  path.verbs_.reserve(points.size() + 1);
  path.points_.assign(points.begin(), points.end());
  path.verbs_.push_back(Verb::Move);
  // n points give one Move then n - 1 Lines; for example, 3 points become Move, Line, Line, with
  // Close appended for a polygon.
  path.verbs_.insert(path.verbs_.end(), points.size() - 1, Verb::Line);
  if (closed) path.verbs_.push_back(Verb::Close);
  return path;
}

std::optional<Rect> Path::control_bounds() const {
  if (points_.empty()) return std::nullopt;
  // Seeded from the first point, so a one-point path gives a zero-size rectangle at that point.
  Rect r{points_[0].x, points_[0].y, points_[0].x, points_[0].y};
  for (const Point& p : points_) {
    r.x0 = std::min(r.x0, p.x);
    r.y0 = std::min(r.y0, p.y);
    r.x1 = std::max(r.x1, p.x);
    r.y1 = std::max(r.y1, p.y);
  }
  return r;
}

}  // namespace kavra_ui::scene
