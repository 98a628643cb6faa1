#include "kavra_ui/render/round_stroke.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace kavra_ui::render {

namespace {

using scene::Point;

constexpr double kTau = 2.0 * std::numbers::pi;

// Vertices of a circular pen of `radius` whose sides stray at most `tolerance` from the
// circle: Cairo's count (even, at least four).
int pen_vertices(double radius, double tolerance) {
  if (tolerance >= radius) return 4;
  const double step = std::acos(1.0 - tolerance / radius);
  if (step <= 0.0) return 4;
  int n = static_cast<int>(std::min(std::ceil(kTau / step), 4096.0));
  if (n % 2 != 0) ++n;
  return std::max(n, 4);
}

// A segment's unit direction and its length.
struct Direction {
  double x, y, length;
};

// Walks round the stroke: out along the left of the polyline and back along its right,
// turning round each end. At every vertex the outer side follows the pen's arc. The inner
// side cuts the corner where its two offset lines meet, so that the loop stays simple there
// (coverage is the area of the winding, and a doubly wound corner would darken its edge
// pixels); when the segments are too short for that it passes through the vertex itself,
// which keeps the winding from ever cancelling.
class Outline {
 public:
  Outline(double radius, double tolerance) : radius_(radius) {
    const int n = pen_vertices(radius, tolerance);
    step_ = kTau / n;
  }

  void join(Point p, Direction a, Direction b) {
    const Point from = offset(p, a), to = offset(p, b);
    const double cross = a.x * b.y - a.y * b.x, dot = a.x * b.x + a.y * b.y;
    if (cross < 0.0) {
      // The offset lines meet radius · tan(turn / 2) before and after the vertex.
      const double cut = radius_ * -cross / (1.0 + dot);
      if (1.0 + dot > 1e-6 && cut <= a.length / 2.0 && cut <= b.length / 2.0) {
        const double k = radius_ / (1.0 + dot);
        loop_.push_back({p.x + k * (a.y + b.y), p.y - k * (a.x + b.x)});
        return;
      }
      loop_.push_back(from);
      loop_.push_back(p);
      loop_.push_back(to);
      return;
    }
    loop_.push_back(from);
    if (cross == 0.0 && dot > 0.0) return;
    // Outer side: from the left normal of `a` round to that of `b`, through the pen's
    // vertices in between.
    const double start = std::atan2(-a.x, a.y);
    double sweep = cross == 0.0 ? std::numbers::pi : std::atan2(-b.x, b.y) - start;
    while (sweep <= 0.0) sweep += kTau;
    constexpr double eps = 1e-9;
    for (double k = std::floor(start / step_ + eps) + 1.0; k * step_ < start + sweep - eps;
         k += 1.0) {
      const double angle = k * step_;
      loop_.push_back({p.x + radius_ * std::cos(angle), p.y + radius_ * std::sin(angle)});
    }
    loop_.push_back(to);
  }

  void dot(Point p) {
    for (double k = 0; k * step_ < kTau - 1e-9; k += 1.0) {
      loop_.push_back({p.x + radius_ * std::cos(k * step_), p.y + radius_ * std::sin(k * step_)});
    }
  }

  const std::vector<Point>& loop() const { return loop_; }

 private:
  // The point `radius` to the left of `p` when heading along `d` (y pointing down).
  Point offset(Point p, Direction d) const {
    return {p.x + d.y * radius_, p.y - d.x * radius_};
  }

  double radius_;
  double step_;
  std::vector<Point> loop_;
};

Direction direction(Point from, Point to) {
  const double dx = to.x - from.x, dy = to.y - from.y, len = std::hypot(dx, dy);
  return {dx / len, dy / len, len};
}

// The loop round the left of the closed polyline through `vertices`, joined at each.
void add_loop(CoverageRaster& raster, std::span<const Point> vertices, double radius,
              double tolerance) {
  Outline outline(radius, tolerance);
  const std::size_t n = vertices.size();
  for (std::size_t i = 0; i < n; ++i) {
    const Point p = vertices[(i + 1) % n];
    outline.join(p, direction(vertices[i], p), direction(p, vertices[(i + 2) % n]));
  }
  raster.add_polygon(outline.loop());
}

}  // namespace

void add_round_stroke(CoverageRaster& raster, std::span<const Point> points, double radius,
                      double tolerance) {
  if (points.size() < 2 || !(radius > 0.0)) return;
  thread_local std::vector<Point> walk;
  walk.clear();
  for (const Point& p : points) {
    if (walk.empty() || p != walk.back()) walk.push_back(p);
  }
  if (walk.size() == 1) {
    Outline outline(radius, tolerance);
    outline.dot(walk.front());
    raster.add_polygon(outline.loop());
    return;
  }
  if (walk.size() > 2 && walk.front() == walk.back()) {
    walk.pop_back();
    if (walk.size() >= 3) {
      // Back at its start: a ring has the same outline whether it ends in caps or in a
      // join, and as two loops (one each side) it covers no corner twice.
      add_loop(raster, walk, radius, tolerance);
      std::reverse(walk.begin(), walk.end());
      add_loop(raster, walk, radius, tolerance);
      return;
    }
  }
  // There and back again: q0 … qn … q1, so that both ends and both sides come out of joins.
  for (std::size_t i = walk.size() - 1; i-- > 1;) walk.push_back(walk[i]);
  add_loop(raster, walk, radius, tolerance);
}

}  // namespace kavra_ui::render
