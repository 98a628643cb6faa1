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
  Outline(double radius, double tolerance) : radius_(radius), pen_(pen(radius, tolerance)), loop_(storage()) {
    step_ = kTau / static_cast<double>(pen_.size());
    loop_.clear();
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
    const auto n = static_cast<std::ptrdiff_t>(pen_.size());
    for (double k = std::floor(start / step_ + eps) + 1.0; k * step_ < start + sweep - eps; k += 1.0) {
      const Point& v = pen_[((static_cast<std::ptrdiff_t>(k) % n) + n) % n];
      loop_.push_back({p.x + v.x, p.y + v.y});
    }
    loop_.push_back(to);
  }

  void dot(Point p) {
    for (const Point& v : pen_) loop_.push_back({p.x + v.x, p.y + v.y});
  }

  const std::vector<Point>& loop() const { return loop_; }

 private:
  // The point `radius` to the left of `p` when heading along `d` (y pointing down).
  Point offset(Point p, Direction d) const { return {p.x + d.y * radius_, p.y - d.x * radius_}; }

  // The pen's vertices relative to its centre, kept for the few radii a frame strokes with.
  static const std::vector<Point>& pen(double radius, double tolerance) {
    struct Pen {
      double radius = -1.0, tolerance = -1.0;
      std::vector<Point> vertices;
    };
    thread_local Pen pens[8];
    thread_local std::size_t next = 0;
    for (const Pen& p : pens) {
      if (p.radius == radius && p.tolerance == tolerance) return p.vertices;
    }
    Pen& p = pens[next];
    next = (next + 1) % std::size(pens);
    p.radius = radius;
    p.tolerance = tolerance;
    const int n = pen_vertices(radius, tolerance);
    const double step = kTau / n;
    p.vertices.clear();
    for (int k = 0; k < n; ++k) {
      p.vertices.push_back({radius * std::cos(k * step), radius * std::sin(k * step)});
    }
    return p.vertices;
  }

  // One outline is built at a time on a thread; its storage is kept for the next. Held by
  // reference, so that the thread's copy is looked up once per outline, not per point.
  static std::vector<Point>& storage() {
    thread_local std::vector<Point> loop;
    return loop;
  }

  double radius_;
  const std::vector<Point>& pen_;
  std::vector<Point>& loop_;
  double step_;
};

Direction direction(Point from, Point to) {
  const double dx = to.x - from.x, dy = to.y - from.y, len = std::sqrt(dx * dx + dy * dy);
  return {dx / len, dy / len, len};
}

// The loop round the left of the closed polyline through `vertices`, joined at each.
void add_loop(CoverageRaster& raster, std::span<const Point> vertices, double radius, double tolerance) {
  Outline outline(radius, tolerance);
  const std::size_t n = vertices.size();
  for (std::size_t i = 0; i < n; ++i) {
    const Point p = vertices[(i + 1) % n];
    outline.join(p, direction(vertices[i], p), direction(p, vertices[(i + 2) % n]));
  }
  raster.add_polygon(outline.loop());
}

// An open polyline of distinct neighbouring points, there and back again: q0 … qn … q1, so
// that both ends and both sides come out of joins.
void add_open_stroke(CoverageRaster& raster, std::span<const Point> run, double radius, double tolerance) {
  thread_local std::vector<Point> there_and_back;
  there_and_back.assign(run.begin(), run.end());
  for (std::size_t i = run.size() - 1; i-- > 1;) there_and_back.push_back(run[i]);
  add_loop(raster, there_and_back, radius, tolerance);
}

// The whole polyline (distinct neighbouring points, at least two).
void add_whole_stroke(CoverageRaster& raster, std::vector<Point>& walk, double radius, double tolerance) {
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
  add_open_stroke(raster, walk, radius, tolerance);
}

}  // namespace

void add_round_stroke(CoverageRaster& raster, std::span<const Point> points, double radius, double tolerance) {
  if (points.size() < 2 || !(radius > 0.0)) return;
  thread_local std::vector<Point> walk;
  walk.clear();
  for (const Point& p : points) {
    if (walk.empty() || p != walk.back()) walk.push_back(p);
  }
  // A segment's stroke reaches no further than `radius` (and its anti-aliased edge a pixel)
  // from it, and the stroke is the union of its segments' round-capped strokes: segments
  // that cannot reach the clip are left out, and each run of the others outlined alone.
  const PixelBox& clip = raster.clip();
  const double margin = radius + 1.0;
  const auto reaches = [&](Point a, Point b) {
    return std::max(a.x, b.x) + margin > clip.x0 && std::min(a.x, b.x) - margin < clip.x1 &&
           std::max(a.y, b.y) + margin > clip.y0 && std::min(a.y, b.y) - margin < clip.y1;
  };
  if (walk.size() == 1) {
    if (!reaches(walk.front(), walk.front())) return;
    Outline outline(radius, tolerance);
    outline.dot(walk.front());
    raster.add_polygon(outline.loop());
    return;
  }
  std::size_t cut = 0;
  while (cut + 1 < walk.size() && reaches(walk[cut], walk[cut + 1])) ++cut;
  if (cut + 1 == walk.size()) {
    add_whole_stroke(raster, walk, radius, tolerance);
    return;
  }
  if (walk.size() > 2 && walk.front() == walk.back()) {
    // A ring cut somewhere: start it after the cut, so that no run ends where another
    // begins (two caps over one point would cover its edge pixels twice).
    walk.pop_back();
    std::rotate(walk.begin(), walk.begin() + static_cast<std::ptrdiff_t>(cut + 1), walk.end());
  }
  std::size_t run_start = 0;
  for (std::size_t i = 0; i + 1 < walk.size(); ++i) {
    if (reaches(walk[i], walk[i + 1])) continue;
    if (i > run_start) {
      add_open_stroke(raster, std::span(walk).subspan(run_start, i + 1 - run_start), radius, tolerance);
    }
    run_start = i + 1;
  }
  if (run_start + 1 < walk.size()) {
    add_open_stroke(raster, std::span(walk).subspan(run_start), radius, tolerance);
  }
}

}  // namespace kavra_ui::render
