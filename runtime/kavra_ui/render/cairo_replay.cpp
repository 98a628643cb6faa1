#include "kavra_ui/render/cairo_replay.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <mutex>
#include <numbers>
#include <numeric>
#include <optional>
#include <thread>

#include "kavra_ui/cairo/cairo_owned.h"
#include "kavra_ui/render/round_stroke.h"

namespace kavra_ui::render {

namespace {

using namespace kavra_ui::scene;

bool finite(double v) { return std::isfinite(v); }
bool finite(Point p) { return finite(p.x) && finite(p.y); }
bool finite(const Rect& r) { return finite(r.x0) && finite(r.y0) && finite(r.x1) && finite(r.y1); }
bool finite(const Color& c) {
  return std::isfinite(c.r) && std::isfinite(c.g) && std::isfinite(c.b) && std::isfinite(c.a);
}

struct FiniteShape {
  bool operator()(const Rect& r) const { return finite(r); }
  bool operator()(const RoundedRect& r) const { return finite(r.rect) && finite(r.radius); }
  bool operator()(const Circle& c) const { return finite(c.centre) && finite(c.radius); }
  bool operator()(const Ellipse& e) const { return finite(e.centre) && finite(e.rx) && finite(e.ry); }
  bool operator()(const Line& l) const { return finite(l.p0) && finite(l.p1); }
  bool operator()(const Path& p) const {
    return std::ranges::all_of(p.points(), [](Point q) { return finite(q); });
  }
};

bool finite(const Shape& shape) { return std::visit(FiniteShape{}, shape); }

using Box = DeviceBox;

Box device_box(const Affine& t, const Rect& r) {
  const Point a = t.apply({r.x0, r.y0}), b = t.apply({r.x1, r.y0});
  const Point c = t.apply({r.x0, r.y1}), d = t.apply({r.x1, r.y1});
  return {std::min({a.x, b.x, c.x, d.x}), std::min({a.y, b.y, c.y, d.y}), std::max({a.x, b.x, c.x, d.x}),
          std::max({a.y, b.y, c.y, d.y})};
}

// How far one user unit can reach in device pixels under `t`.
double reach(const Affine& t) { return std::max(std::hypot(t.xx, t.yx), std::hypot(t.xy, t.yy)); }

cairo_matrix_t to_cairo(const Affine& a) {
  cairo_matrix_t m;
  cairo_matrix_init(&m, a.xx, a.yx, a.xy, a.yy, a.x0, a.y0);
  return m;
}

Affine from_cairo(const cairo_matrix_t& m) { return {m.xx, m.yx, m.xy, m.yy, m.x0, m.y0}; }

void set_matrix(cairo_t* cr, const Affine& a) {
  const cairo_matrix_t m = to_cairo(a);
  cairo_set_matrix(cr, &m);
}

Rect normalised(Rect r) {
  if (r.x1 < r.x0) std::swap(r.x0, r.x1);
  if (r.y1 < r.y0) std::swap(r.y0, r.y1);
  return r;
}

void add_rounded_rect(cairo_t* cr, const RoundedRect& rr) {
  const Rect r = normalised(rr.rect);
  const double radius = std::min(std::abs(rr.radius), std::min(r.width(), r.height()) / 2.0);
  if (radius <= 0.0) {
    cairo_rectangle(cr, r.x0, r.y0, r.width(), r.height());
    return;
  }
  constexpr double q = std::numbers::pi / 2.0;
  cairo_new_sub_path(cr);
  cairo_arc(cr, r.x1 - radius, r.y0 + radius, radius, -q, 0.0);
  cairo_arc(cr, r.x1 - radius, r.y1 - radius, radius, 0.0, q);
  cairo_arc(cr, r.x0 + radius, r.y1 - radius, radius, q, 2 * q);
  cairo_arc(cr, r.x0 + radius, r.y0 + radius, radius, 2 * q, 3 * q);
  cairo_close_path(cr);
}

void add_path(cairo_t* cr, const Path& path) {
  const auto& pts = path.points();
  std::size_t i = 0;
  Point current{};
  for (Path::Verb verb : path.verbs()) {
    switch (verb) {
      case Path::Verb::Move:
        current = pts[i++];
        cairo_move_to(cr, current.x, current.y);
        break;
      case Path::Verb::Line:
        current = pts[i++];
        cairo_line_to(cr, current.x, current.y);
        break;
      case Path::Verb::Quad: {
        const Point c = pts[i], e = pts[i + 1];
        i += 2;
        constexpr double k = 2.0 / 3.0;
        cairo_curve_to(cr, current.x + k * (c.x - current.x), current.y + k * (c.y - current.y), e.x + k * (c.x - e.x),
                       e.y + k * (c.y - e.y), e.x, e.y);
        current = e;
        break;
      }
      case Path::Verb::Cubic:
        cairo_curve_to(cr, pts[i].x, pts[i].y, pts[i + 1].x, pts[i + 1].y, pts[i + 2].x, pts[i + 2].y);
        current = pts[i + 2];
        i += 3;
        break;
      case Path::Verb::Close: cairo_close_path(cr); break;
    }
  }
}

struct AddShape {
  cairo_t* cr;
  void operator()(const Rect& r) const {
    const Rect n = normalised(r);
    cairo_rectangle(cr, n.x0, n.y0, n.width(), n.height());
  }
  void operator()(const RoundedRect& r) const { add_rounded_rect(cr, r); }
  void operator()(const Circle& c) const {
    cairo_new_sub_path(cr);
    cairo_arc(cr, c.centre.x, c.centre.y, std::abs(c.radius), 0.0, 2 * std::numbers::pi);
    cairo_close_path(cr);
  }
  void operator()(const Ellipse& e) const {
    if (e.rx == 0.0 || e.ry == 0.0) return;
    cairo_save(cr);
    cairo_translate(cr, e.centre.x, e.centre.y);
    cairo_scale(cr, std::abs(e.rx), std::abs(e.ry));
    cairo_new_sub_path(cr);
    cairo_arc(cr, 0.0, 0.0, 1.0, 0.0, 2 * std::numbers::pi);
    cairo_close_path(cr);
    cairo_restore(cr);
  }
  void operator()(const Line& l) const {
    cairo_move_to(cr, l.p0.x, l.p0.y);
    cairo_line_to(cr, l.p1.x, l.p1.y);
  }
  void operator()(const Path& p) const { add_path(cr, p); }
};

bool is_polyline(const Path& path) {
  return std::ranges::none_of(path.verbs(),
                              [](Path::Verb v) { return v == Path::Verb::Quad || v == Path::Verb::Cubic; });
}

// Emits only the segments whose stroke (reaching `halo` device pixels) can touch `clip`. With
// round joins and caps a stroke is the union of its segments' round-capped strokes, so
// leaving out the segments that cannot touch the clip changes no pixel.
void add_culled_polyline(cairo_t* cr, const Path& path, const Affine& device, const Box& clip, double halo) {
  const auto& pts = path.points();
  const auto& verbs = path.verbs();
  std::size_t i = 0;
  Point start{}, prev{}, prev_dev{}, start_dev{};
  bool pen_down = false;
  bool has_prev = false;
  const auto segment = [&](Point to, Point to_dev) {
    const Box b = Box{std::min(prev_dev.x, to_dev.x), std::min(prev_dev.y, to_dev.y), std::max(prev_dev.x, to_dev.x),
                      std::max(prev_dev.y, to_dev.y)}
                      .grown(halo);
    if (b.intersects(clip)) {
      if (!pen_down) cairo_move_to(cr, prev.x, prev.y);
      cairo_line_to(cr, to.x, to.y);
      pen_down = true;
    } else {
      pen_down = false;
    }
    prev = to;
    prev_dev = to_dev;
  };
  for (std::size_t v = 0; v < verbs.size(); ++v) {
    switch (verbs[v]) {
      case Path::Verb::Move:
        start = prev = pts[i++];
        start_dev = prev_dev = device.apply(start);
        pen_down = false;
        has_prev = true;
        // A lone point still draws a dot when it is followed by no segment.
        if (v + 1 == verbs.size() || verbs[v + 1] == Path::Verb::Move) {
          if (Box{start_dev.x, start_dev.y, start_dev.x, start_dev.y}.grown(halo).intersects(clip)) {
            cairo_move_to(cr, start.x, start.y);
            cairo_line_to(cr, start.x, start.y);
          }
        }
        break;
      case Path::Verb::Line: {
        const Point to = pts[i++];
        if (has_prev) segment(to, device.apply(to));
        break;
      }
      case Path::Verb::Close:
        if (has_prev) segment(start, start_dev);
        pen_down = false;
        break;
      case Path::Verb::Quad:
      case Path::Verb::Cubic: return;  // never reached: the caller sends polylines only
    }
  }
}

cairo_operator_t operator_for(BlendMode blend) {
  if (blend.compose == Compose::Copy) return CAIRO_OPERATOR_SOURCE;
  switch (blend.mix) {
    case Mix::Normal: return CAIRO_OPERATOR_OVER;
    case Mix::Multiply: return CAIRO_OPERATOR_MULTIPLY;
    case Mix::Screen: return CAIRO_OPERATOR_SCREEN;
    case Mix::Darken: return CAIRO_OPERATOR_DARKEN;
    case Mix::Lighten: return CAIRO_OPERATOR_LIGHTEN;
  }
  return CAIRO_OPERATOR_OVER;
}

cairo_filter_t filter_for(ImageQuality q) {
  switch (q) {
    case ImageQuality::Low: return CAIRO_FILTER_NEAREST;
    case ImageQuality::Medium: return CAIRO_FILTER_BILINEAR;
    case ImageQuality::High: return CAIRO_FILTER_GOOD;
  }
  return CAIRO_FILTER_BILINEAR;
}

cairo_extend_t extend_for(Extend e) {
  switch (e) {
    case Extend::Pad: return CAIRO_EXTEND_PAD;
    case Extend::Repeat: return CAIRO_EXTEND_REPEAT;
    case Extend::Reflect: return CAIRO_EXTEND_REFLECT;
  }
  return CAIRO_EXTEND_PAD;
}

// In rising order of what a frame drawn in bands reports for an element: culled only when
// every band culled it, hidden when it lay under later opaque fills in every band that did
// not cull it, skipped when any band found it broken.
enum class Outcome : std::uint8_t { Culled, Hidden, Drawn, Rasterised, Skipped };

void count(ReplayStats& stats, Outcome outcome) {
  switch (outcome) {
    case Outcome::Culled: ++stats.culled; break;
    case Outcome::Hidden: ++stats.hidden; break;
    case Outcome::Drawn: ++stats.drawn; break;
    case Outcome::Rasterised:
      ++stats.drawn;
      ++stats.rasterised;
      break;
    case Outcome::Skipped: ++stats.skipped; break;
  }
}

// Pango layouts cache what they measure as they are drawn, so two threads never draw text at
// once.
std::mutex text_mutex;

// Cairo's default flattening tolerance, in device pixels.
constexpr double kTolerance = 0.1;

bool is_whole(double v) { return v == std::floor(v); }
bool is_whole(const Box& b) { return is_whole(b.x0) && is_whole(b.y0) && is_whole(b.x1) && is_whole(b.y1); }

bool intersects(const PixelBox& a, const PixelBox& b) {
  return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}
bool contains(const PixelBox& outer, const PixelBox& inner) {
  return outer.x0 <= inner.x0 && outer.y0 <= inner.y0 && inner.x1 <= outer.x1 && inner.y1 <= outer.y1;
}
PixelBox intersect(const PixelBox& a, const PixelBox& b) {
  return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

// Cairo takes edges to 24.8 fixed point, the far side of a rectangle as its corner plus its
// length, so an edge may lie a 256th of a pixel or two from where the doubles put it.
constexpr double kFixedSlack = 1.0 / 64;
// Within this many pixels of the origin fixed point holds every edge.
constexpr double kFixedRange = 1 << 22;

int clamped_int(double v) { return static_cast<int>(std::clamp(v, -kFixedRange, kFixedRange)); }

// The whole pixels a shape within a box can touch, allowing for Cairo's rounding and for
// `slack` more.
PixelBox outer_pixels(const Box& b, double slack = kFixedSlack) {
  return {clamped_int(std::floor(b.x0 - slack)), clamped_int(std::floor(b.y0 - slack)),
          clamped_int(std::ceil(b.x1 + slack)), clamped_int(std::ceil(b.y1 + slack))};
}

// The whole pixels inside a box whichever way Cairo rounds its edges; none for a box beyond
// the range fixed point holds.
PixelBox inner_pixels(const Box& b) {
  if (!(std::abs(b.x0) < kFixedRange && std::abs(b.y0) < kFixedRange && std::abs(b.x1) < kFixedRange &&
        std::abs(b.y1) < kFixedRange)) {
    return {};
  }
  return {static_cast<int>(std::ceil(b.x0 + kFixedSlack)), static_cast<int>(std::ceil(b.y0 + kFixedSlack)),
          static_cast<int>(std::floor(b.x1 - kFixedSlack)), static_cast<int>(std::floor(b.y1 - kFixedSlack))};
}

// Cairo's 24.8 fixed point of a value, rounded down and up as if a hair lower and higher: the
// doubles Cairo rounds come out of its own matrix arithmetic, which may differ from ours in
// the last bits.
double fixed_below(double v) { return std::nearbyint(v * 256.0 - 1e-6) / 256.0; }
double fixed_above(double v) { return std::nearbyint(v * 256.0 + 1e-6) / 256.0; }

// A pixel the coverage raster covers by less than this takes none of the paint, and one
// covered but for this takes all of it.
constexpr double kRasterSlack = 1.0 / 1024;

// The whole pixels between a rectangle's sides along one axis, as Cairo places those (the
// corner `start` in fixed point, then the other side the length in fixed point from it) and
// as the coverage raster does (in doubles, a pixel covered but for a thousandth taking all
// of the paint).
std::pair<int, int> inner_span(double start, double length) {
  const double end = start + length;
  double lo, hi;
  if (length >= 0) {
    lo = std::max(fixed_above(start), start - kRasterSlack);
    hi = std::min(fixed_below(start) + fixed_below(length), end + kRasterSlack);
  } else {
    lo = std::max(fixed_above(start) + fixed_above(length), end - kRasterSlack);
    hi = std::min(fixed_below(start), start + kRasterSlack);
  }
  return {static_cast<int>(std::ceil(lo)), static_cast<int>(std::floor(hi))};
}

// The pixels a rectangle's paint can reach along one axis, placed as in `inner_span`.
std::pair<int, int> outer_span(double start, double length) {
  const double end = start + length;
  double lo, hi;
  if (length >= 0) {
    lo = std::min(fixed_below(start), start + kRasterSlack);
    hi = std::max(fixed_above(start) + fixed_above(length), end - kRasterSlack);
  } else {
    lo = std::min(fixed_below(start) + fixed_below(length), end + kRasterSlack);
    hi = std::max(fixed_above(start), start - kRasterSlack);
  }
  return {clamped_int(std::floor(lo)), clamped_int(std::ceil(hi))};
}

// The whole pixels a rectangle covers entirely under a transform that keeps it one: its
// pixels take exactly what is painted through it. None for one beyond the range fixed point
// holds.
PixelBox inner_rect_pixels(const Affine& device, const Rect& r) {
  const Rect n = normalised(r);
  const Point corner = device.apply({n.x0, n.y0});
  const double w = device.xx * n.width(), h = device.yy * n.height();
  if (!(std::abs(corner.x) < kFixedRange && std::abs(corner.y) < kFixedRange && std::abs(corner.x + w) < kFixedRange &&
        std::abs(corner.y + h) < kFixedRange)) {
    return {};
  }
  const auto [x0, x1] = inner_span(corner.x, w);
  const auto [y0, y1] = inner_span(corner.y, h);
  return {x0, y0, x1, y1};
}

// The whole pixels a rectangle's paint can reach under a transform that keeps it one.
PixelBox outer_rect_pixels(const Affine& device, const Rect& r) {
  const Rect n = normalised(r);
  const Point corner = device.apply({n.x0, n.y0});
  const auto [x0, x1] = outer_span(corner.x, device.xx * n.width());
  const auto [y0, y1] = outer_span(corner.y, device.yy * n.height());
  return {x0, y0, x1, y1};
}

// The pixels of a clip's box, whole or in part.
PixelBox clip_pixels(const Box& b) {
  return {clamped_int(std::floor(b.x0)), clamped_int(std::floor(b.y0)), clamped_int(std::ceil(b.x1)),
          clamped_int(std::ceil(b.y1))};
}

// Appends the parts of `box` outside `hole` to `out`: up to four boxes.
void subtract(const PixelBox& box, const PixelBox& hole, std::vector<PixelBox>& out) {
  if (!intersects(box, hole)) {
    out.push_back(box);
    return;
  }
  if (box.y0 < hole.y0) out.push_back({box.x0, box.y0, box.x1, hole.y0});
  if (hole.y1 < box.y1) out.push_back({box.x0, hole.y1, box.x1, box.y1});
  const int y0 = std::max(box.y0, hole.y0), y1 = std::min(box.y1, hole.y1);
  if (box.x0 < hole.x0) out.push_back({box.x0, y0, hole.x0, y1});
  if (hole.x1 < box.x1) out.push_back({hole.x1, y0, box.x1, y1});
}

// Most boxes a part of the frame is cut into before the cutting is given up as not worth it.
constexpr std::size_t kMaxPieces = 64;

// The parts of `box` outside every hole, into `pieces`; false when they would be more than
// `kMaxPieces` boxes.
bool uncovered(const PixelBox& box, std::span<const PixelBox> holes, std::vector<PixelBox>& pieces,
               std::vector<PixelBox>& scratch) {
  pieces.assign(1, box);
  for (const PixelBox& hole : holes) {
    scratch.clear();
    for (const PixelBox& piece : pieces) subtract(piece, hole, scratch);
    if (scratch.size() > kMaxPieces) return false;
    std::swap(pieces, scratch);
    if (pieces.empty()) return true;
  }
  return true;
}

// The scale of a transform that keeps circles circles (rotation, uniform scale, mirroring);
// none for one that shears or stretches.
std::optional<double> uniform_scale(const Affine& t) {
  const double a = std::hypot(t.xx, t.yx), b = std::hypot(t.xy, t.yy);
  const double eps = 1e-9 * std::max(a, b);
  if (std::abs(a - b) > eps || std::abs(t.xx * t.xy + t.yx * t.yy) > eps * std::max(a, b)) {
    return std::nullopt;
  }
  return a;
}

// Calls `subpath` with the device points of each subpath of a polyline path, closed ones
// ending on their first point again. False for a path with curves.
template <typename F>
bool for_each_polyline(const Path& path, const Affine& device, std::vector<Point>& scratch, F&& subpath) {
  if (!is_polyline(path)) return false;
  const auto& pts = path.points();
  std::size_t i = 0;
  Point start{};
  scratch.clear();
  for (Path::Verb verb : path.verbs()) {
    switch (verb) {
      case Path::Verb::Move:
        if (!scratch.empty()) subpath(std::span<const Point>(scratch));
        scratch.clear();
        start = device.apply(pts[i++]);
        scratch.push_back(start);
        break;
      case Path::Verb::Line:
        if (scratch.empty()) scratch.push_back(start);  // after a close, from its first point
        scratch.push_back(device.apply(pts[i++]));
        break;
      case Path::Verb::Close:
        if (!scratch.empty()) {
          scratch.push_back(start);
          subpath(std::span<const Point>(scratch));
        }
        scratch.clear();
        break;
      case Path::Verb::Quad:
      case Path::Verb::Cubic: return false;
    }
  }
  if (!scratch.empty()) subpath(std::span<const Point>(scratch));
  return true;
}

// Where a text run's layout lies in device space: its line box's top-left at the transform's
// origin, the layout itself `top_offset` below it.
Affine text_device(const Affine& base, const TextOp& op) {
  return base * op.transform.pre_translate(0.0, op.text->top_offset());
}

// The run's logical box; glyphs may overhang it by a fraction of the size.
Rect text_extent(const ShapedText& text) {
  const double overhang = text.style().size * text.style().scale;
  return {-overhang, -overhang, text.width() + overhang, text.height() + overhang};
}

// Whether a run under this transform is drawn through a text mask: unturned and scaled by a
// whole factor in both directions (as on a HiDPI screen), within a range of pixels an int
// holds. A run scaled by a changing fraction (a surface zooming in an animation) would need
// a new mask every frame, and is drawn as it is.
bool maskable(const Affine& t) {
  constexpr double kLimit = 1 << 24;
  constexpr double kMaxScale = 8.0;
  return t.xx == t.yy && t.xx >= 1.0 && t.xx <= kMaxScale && t.xx == std::floor(t.xx) && t.xy == 0.0 && t.yx == 0.0 &&
         std::abs(t.x0) < kLimit && std::abs(t.y0) < kLimit;
}

// Where an element can paint, in device pixels: a broken element paints nothing and is
// counted as skipped; an empty box stands for one that is culled wherever it lies.
struct Reach {
  bool broken = false;
  Affine device{};
  Box box{0, 0, 0, 0};
};

Reach reach_of(const FillOp& op, const Affine& base) {
  if (!op.transform.is_finite() || !finite(op.shape)) return {true};
  const Affine device = base * op.transform;
  const auto bounds = shape_bounds(op.shape);
  if (!bounds || device.determinant() == 0.0) return {};
  return {false, device, device_box(device, *bounds)};
}

Reach reach_of(const StrokeOp& op, const Affine& base) {
  const StrokeStyle& style = op.style;
  if (!op.transform.is_finite() || !finite(op.shape) || !std::isfinite(style.width) ||
      !std::isfinite(style.miter_limit) || !std::isfinite(style.dash_offset) ||
      !std::ranges::all_of(style.dashes, [](double d) { return std::isfinite(d) && d >= 0; })) {
    return {true};
  }
  const Affine device = base * op.transform;
  const auto bounds = shape_bounds(op.shape);
  if (!bounds || style.width <= 0.0 || device.determinant() == 0.0) return {};
  const double join_reach = style.join == Join::Miter ? std::max(style.miter_limit, 1.0) : 1.0;
  const double halo = style.width / 2.0 * reach(device) * std::max(join_reach, std::numbers::sqrt2) + 1.0;
  return {false, device, device_box(device, *bounds).grown(halo)};
}

Reach reach_of(const TextOp& op, const Affine& base) {
  if (!op.transform.is_finite() || !finite(op.color) || op.text == nullptr || op.text->layout() == nullptr) {
    return {true};
  }
  const Affine device = text_device(base, op);
  if (device.determinant() == 0.0) return {};
  return {false, device, device_box(device, text_extent(*op.text))};
}

// The box outside which an element of a frame drawn in bands leaves every pixel as it is:
// a band whose rows it misses need not look at it. Layers and broken elements reach
// everywhere, so that every band keeps its layers and counts what is broken.
Box band_reach(const Element& element, const Affine& base) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  constexpr Box everywhere{-inf, -inf, inf, inf};
  return std::visit(
      [&](const auto& e) {
        if constexpr (requires { reach_of(e, base); }) {
          const Reach r = reach_of(e, base);
          return r.broken ? everywhere : r.box;
        } else {
          return everywhere;
        }
      },
      element);
}

// Whether a shape is a rectangle with its sides along the pixel rows and columns.
bool rectilinear(const Shape& shape, const Affine& device) {
  return std::holds_alternative<Rect>(shape) && device.xy == 0.0 && device.yx == 0.0;
}

// The matrix that takes a brush's pattern from the shape's space into its own (image pixels);
// none for a broken brush transform.
std::optional<cairo_matrix_t> pattern_matrix(const std::optional<Affine>& brush_transform) {
  cairo_matrix_t m;
  cairo_matrix_init_identity(&m);
  if (brush_transform) {
    if (!brush_transform->is_finite() || brush_transform->determinant() == 0.0) return std::nullopt;
    m = to_cairo(*brush_transform);
    if (cairo_matrix_invert(&m) != CAIRO_STATUS_SUCCESS) return std::nullopt;
  }
  return m;
}

// Whether a brush leaves its own opaque paint on every pixel it covers whole, whatever lay
// under it: an opaque colour, or an image without alpha (Cairo then copies it), at full
// opacity, its edges padded out, sampled from its nearest pixels or four at most.
bool opaque(const Brush& brush, const std::optional<Affine>& brush_transform, ImageSurfaceCache& images) {
  if (const auto* colour = std::get_if<Color>(&brush)) return finite(*colour) && colour->a >= 1.0f;
  const auto& image = std::get<ImageBrush>(brush);
  if (!(image.alpha >= 1.0f) || image.extend != Extend::Pad || image.quality == ImageQuality::High) return false;
  if (!pattern_matrix(brush_transform)) return false;
  cairo_surface_t* surface = images.surface_for(image.image);
  return surface != nullptr && cairo_image_surface_get_format(surface) == CAIRO_FORMAT_RGB24;
}

// The device pixels of `frame` a fill covers whole with opaque paint: those wholly inside a
// rectangle that stays one under its transform. Empty for any other fill.
PixelBox opaque_cover(const FillOp& op, const Affine& base, const PixelBox& frame, ImageSurfaceCache& images) {
  const Affine device = base * op.transform;
  if (!op.transform.is_finite() || !finite(op.shape) || !rectilinear(op.shape, device) || device.determinant() == 0.0) {
    return {};
  }
  // The image of a fill outside the frame is not made to find out.
  const PixelBox box = intersect(inner_rect_pixels(device, std::get<Rect>(op.shape)), frame);
  return !box.empty() && opaque(op.brush, op.brush_transform, images) ? box : PixelBox{};
}

// What a replay needs to leave undrawn what later opaque fills paint over: the occluders, and
// for every element before the last of them where it can paint and the box its layers'
// clips leave it.
struct Hiding {
  Affine base;
  std::span<const Occluder> occluders;
  const Box* reaches;
  const Box* scopes;
};

// The whole pixels an element that reaches `reach` can touch.
PixelBox element_pixels(const Element& element, const Box& reach, const Affine& base) {
  if (const auto* fill = std::get_if<FillOp>(&element)) {
    const Affine device = base * fill->transform;
    if (rectilinear(fill->shape, device)) return outer_rect_pixels(device, std::get<Rect>(fill->shape));
    // Cairo draws arcs as curves that stray from the circle by up to its tolerance.
    if (!std::holds_alternative<Path>(fill->shape)) return outer_pixels(reach, kTolerance + kFixedSlack);
  }
  return outer_pixels(reach);
}

class Replay {
 public:
  // With `shared_images` the caches already hold every image and text mask of the scene and
  // other threads read them at the same time.
  Replay(cairo_t* cr, ImageSurfaceCache& images, TextMaskCache& text_masks, CoverageRaster* raster, bool shared_images)
      : cr_(cr), images_(images), text_masks_(text_masks), raster_(raster), shared_images_(shared_images) {
    cairo_get_matrix(cr_, &base_matrix_);
    base_ = from_cairo(base_matrix_);
    cairo_save(cr_);
    cairo_identity_matrix(cr_);
    double x0, y0, x1, y1;
    cairo_clip_extents(cr_, &x0, &y0, &x1, &y1);
    clip_ = {x0, y0, x1, y1};
    const CairoOwned<cairo_rectangle_list_t> rects(cairo_copy_clip_rectangle_list(cr_));
    const bool one_box = rects->status == CAIRO_STATUS_SUCCESS && rects->num_rectangles == 1;
    exact_clip_ = one_box && is_whole(clip_) && rects->rectangles[0].x == x0 && rects->rectangles[0].y == y0 &&
                  rects->rectangles[0].width == x1 - x0 && rects->rectangles[0].height == y1 - y0;
    boxed_ = one_box;
    cairo_restore(cr_);
    // Pixels of the surface are pixels of device space, and what is painted over them opaque
    // replaces them.
    cairo_surface_t* surface = cairo_get_group_target(cr_);
    if (cairo_surface_get_type(surface) == CAIRO_SURFACE_TYPE_IMAGE) {
      double sx, sy, ox, oy;
      cairo_surface_get_device_scale(surface, &sx, &sy);
      cairo_surface_get_device_offset(surface, &ox, &oy);
      const cairo_format_t format = cairo_image_surface_get_format(surface);
      can_hide_ = sx == 1.0 && sy == 1.0 && is_whole(ox) && is_whole(oy) &&
                  (format == CAIRO_FORMAT_ARGB32 || format == CAIRO_FORMAT_RGB24) &&
                  cairo_get_operator(cr_) == CAIRO_OPERATOR_OVER;
    }
  }

  // With `outcomes`, also records each element's outcome there. With `reaches` (one per
  // element), passes over the elements that cannot reach the clip without looking at them.
  // With `hiding`, leaves undrawn what later opaque fills paint over.
  ReplayStats run(const Scene& scene, std::uint8_t* outcomes = nullptr, const Box* reaches = nullptr,
                  const Hiding* hiding = nullptr) {
    ReplayStats stats;
    const Box clip = clip_;
    if (hiding != nullptr && can_hide_) plan_hiding(scene, *hiding);
    const auto& elements = scene.elements();
    std::size_t next = plan_.size();  // the plan runs from the last element back
    for (std::size_t i = 0; i < elements.size(); ++i) {
      const Planned* planned = next > 0 && plan_[next - 1].element == i ? &plan_[--next] : nullptr;
      Outcome outcome = Outcome::Culled;
      if (reaches == nullptr || reaches[i].intersects(clip)) {
        if (planned != nullptr && planned->hidden) {
          outcome = hidden() || !hiding->reaches[i].intersects(clip_) ? Outcome::Culled : Outcome::Hidden;
        } else {
          holes_in_use_ = planned != nullptr ? std::span(holes_).subspan(planned->first, planned->count)
                                             : std::span<const PixelBox>{};
          outcome = std::visit([this](const auto& e) { return draw(e); }, elements[i]);
          holes_in_use_ = {};
          cairo_new_path(cr_);
        }
      }
      if (outcomes != nullptr) outcomes[i] = static_cast<std::uint8_t>(outcome);
      count(stats, outcome);
    }
    while (!layers_.empty()) draw(PopLayer{});
    cairo_set_matrix(cr_, &base_matrix_);
    return stats;
  }

 private:
  struct Layer {
    bool shown;
    bool group;
    cairo_operator_t op;
    float alpha;
    Box saved_clip;
    bool saved_exact_clip;
    bool saved_boxed;
  };

  // An element before the last occluder that lies under occluders drawn after it: wholly
  // (`hidden`), or in part, under the holes `first` … `first + count` of `holes_`.
  struct Planned {
    std::size_t element;
    bool hidden;
    std::size_t first, count;
  };

  // Most occluders at once that later ones are held against: beyond that the frame is one
  // with many small opaque boxes, where more would cost more than it saves.
  static constexpr std::size_t kMaxOccluders = 64;

  // Works out from the last occluder back, in this replay's clip, which elements lie wholly
  // under occluders drawn after them and which fills lie partly under them. The occluders
  // already passed are few and kept as boxes, so each element costs a look at those only.
  void plan_hiding(const Scene& scene, const Hiding& hiding) {
    plan_.clear();
    holes_.clear();
    occluding_.clear();
    if (hiding.occluders.empty()) return;
    const PixelBox clip = clip_pixels(clip_);
    PixelBox extent{};  // of the occluders passed
    std::size_t k = hiding.occluders.size();
    for (std::size_t i = hiding.occluders.back().element + 1; i-- > 0;) {
      if (!occluding_.empty()) plan_element(scene.elements()[i], i, hiding, clip, extent);
      if (k > 0 && hiding.occluders[k - 1].element == i) {
        const PixelBox box = intersect(hiding.occluders[--k].box, clip);
        if (box.empty() || occluding_.size() == kMaxOccluders ||
            std::ranges::any_of(occluding_, [&](const PixelBox& o) { return contains(o, box); })) {
          continue;
        }
        extent = occluding_.empty() ? box
                                    : PixelBox{std::min(extent.x0, box.x0), std::min(extent.y0, box.y0),
                                               std::max(extent.x1, box.x1), std::max(extent.y1, box.y1)};
        occluding_.push_back(box);
      }
    }
  }

  // Whether a brush draws, as `set_brush` finds it.
  bool drawable(const Brush& brush, const std::optional<Affine>& brush_transform) const {
    if (const auto* colour = std::get_if<Color>(&brush)) return finite(*colour);
    const auto& image = std::get<ImageBrush>(brush);
    return std::isfinite(image.alpha) && pattern_matrix(brush_transform) && images_.find(image.image) != nullptr;
  }

  void plan_element(const Element& element, std::size_t i, const Hiding& hiding, const PixelBox& clip,
                    const PixelBox& extent) {
    if (std::holds_alternative<PushLayer>(element) || std::holds_alternative<PopLayer>(element)) return;
    const Box& reach = hiding.reaches[i];
    // A broken element reaches everywhere, or has a broken brush, and stays counted as broken.
    if (!(finite(reach.x0) && finite(reach.y0) && finite(reach.x1) && finite(reach.y1))) return;
    if (const auto* fill = std::get_if<FillOp>(&element);
        fill != nullptr && !drawable(fill->brush, fill->brush_transform)) {
      return;
    }
    if (const auto* stroke = std::get_if<StrokeOp>(&element);
        stroke != nullptr && !drawable(stroke->brush, stroke->brush_transform)) {
      return;
    }
    const Box& scope = hiding.scopes[i];
    if (reach.intersect(scope).empty()) return;
    const PixelBox box = intersect(intersect(element_pixels(element, reach, hiding.base), outer_pixels(scope)), clip);
    if (box.empty() || !intersects(box, extent)) return;
    const std::size_t first = holes_.size();
    for (const PixelBox& o : occluding_) {
      if (intersects(o, box)) holes_.push_back(o);
    }
    const std::size_t count = holes_.size() - first;
    if (count > 0 && uncovered(box, std::span(holes_).subspan(first, count), pieces_, box_scratch_)) {
      if (pieces_.empty()) {
        holes_.resize(first);
        plan_.push_back({i, true, 0, 0});
        return;
      }
      if (std::holds_alternative<FillOp>(element)) {
        plan_.push_back({i, false, first, count});
        return;
      }
    }
    holes_.resize(first);
  }

  // The holes a fill partly under later opaque fills leaves in what it draws (whole pixels in
  // device space), so that it draws every other pixel as it would drawn whole; none when it
  // is drawn whole. Cairo fits an image's sampling to the middle of the pixels it composites,
  // so the holes keep clear of the fill's outermost rows and columns: an image is sampled as
  // when drawn whole. A fill with holes is drawn by the coverage raster within the boxes
  // around them, or by Cairo as its rectangle with the holes cut out (rectilinear, so Cairo
  // gives every pixel the coverage it gives the rectangle alone).
  std::span<const PixelBox> holes_to_leave(const FillOp& op, const Affine& device, const Box& box) {
    if (holes_in_use_.empty() || !boxed_) return {};
    if (const auto* image = std::get_if<ImageBrush>(&op.brush);
        image != nullptr && (!(image->alpha >= 1.0f) || !rectilinear(op.shape, device))) {
      return {};
    }
    const PixelBox inner = inner_pixels(box.intersect(clip_));
    const PixelBox core{inner.x0 + 1, inner.y0 + 1, inner.x1 - 1, inner.y1 - 1};
    trimmed_.clear();
    for (const PixelBox& hole : holes_in_use_) {
      const PixelBox t = intersect(hole, core);
      if (!t.empty()) trimmed_.push_back(t);
    }
    return trimmed_;
  }

  bool hidden() const { return hidden_depth_ > 0; }

 public:
  // The user-to-device matrix the replay starts from, and the clip's box in device space.
  const Affine& base() const { return base_; }
  const Box& clip() const { return clip_; }

 private:
  Outcome push_hidden(Outcome why) {
    layers_.push_back({false, false, CAIRO_OPERATOR_OVER, 1.0f, clip_, exact_clip_, boxed_});
    ++hidden_depth_;
    return why;
  }

  Outcome draw(const PushLayer& layer) {
    if (hidden()) return push_hidden(Outcome::Culled);
    if (!layer.transform.is_finite() || !finite(layer.clip) || !std::isfinite(layer.alpha)) {
      return push_hidden(Outcome::Skipped);
    }
    const Affine device = base_ * layer.transform;
    const auto bounds = shape_bounds(layer.clip);
    if (!bounds || device.determinant() == 0.0 || layer.alpha <= 0.0f) {
      return push_hidden(Outcome::Culled);
    }
    const Box clip = clip_.intersect(device_box(device, *bounds));
    if (clip.empty()) return push_hidden(Outcome::Culled);
    cairo_save(cr_);
    set_matrix(cr_, device);
    cairo_new_path(cr_);
    std::visit(AddShape{cr_}, layer.clip);
    cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
    cairo_clip(cr_);
    cairo_set_matrix(cr_, &base_matrix_);
    const bool group = layer.alpha < 1.0f || layer.blend != BlendMode{};
    if (group) cairo_push_group(cr_);
    layers_.push_back({true, group, operator_for(layer.blend), layer.alpha, clip_, exact_clip_, boxed_});
    // A clip to whole pixels of a device-aligned rectangle is exactly its box.
    const bool box_clip = std::holds_alternative<Rect>(layer.clip) && device.xy == 0.0 && device.yx == 0.0;
    exact_clip_ = exact_clip_ && box_clip && is_whole(clip);
    boxed_ = boxed_ && box_clip && !group;
    clip_ = clip;
    return Outcome::Drawn;
  }

  Outcome draw(const PopLayer&) {
    if (layers_.empty()) return Outcome::Skipped;
    const Layer layer = layers_.back();
    layers_.pop_back();
    clip_ = layer.saved_clip;
    exact_clip_ = layer.saved_exact_clip;
    boxed_ = layer.saved_boxed;
    if (!layer.shown) {
      --hidden_depth_;
      return Outcome::Culled;
    }
    if (layer.group) {
      cairo_pop_group_to_source(cr_);
      cairo_set_operator(cr_, layer.op);
      cairo_paint_with_alpha(cr_, std::min(layer.alpha, 1.0f));
    }
    cairo_restore(cr_);
    return Outcome::Drawn;
  }

  // Sets the brush as the source; false when the brush is broken.
  bool set_brush(const Brush& brush, const std::optional<Affine>& brush_transform, float* image_alpha) {
    *image_alpha = 1.0f;
    if (const auto* colour = std::get_if<Color>(&brush)) {
      if (!finite(*colour)) return false;
      cairo_set_source_rgba(cr_, colour->r, colour->g, colour->b, colour->a);
      return true;
    }
    const auto& image = std::get<ImageBrush>(brush);
    if (!std::isfinite(image.alpha)) return false;
    const auto m = pattern_matrix(brush_transform);
    if (!m) return false;
    cairo_surface_t* cached = shared_images_ ? images_.find(image.image) : images_.surface_for(image.image);
    if (cached == nullptr) return false;
    // Threads drawing the same image each wrap its pixels in a surface of their own: a
    // surface's bookkeeping is not shared safely between threads, its pixels only read.
    const CairoOwned<cairo_surface_t> surface(
        shared_images_ ? cairo_image_surface_create_for_data(
                             cairo_image_surface_get_data(cached), cairo_image_surface_get_format(cached),
                             cairo_image_surface_get_width(cached), cairo_image_surface_get_height(cached),
                             cairo_image_surface_get_stride(cached))
                       : cairo_surface_reference(cached));
    const CairoOwned<cairo_pattern_t> pattern(cairo_pattern_create_for_surface(surface.get()));
    cairo_pattern_set_matrix(pattern.get(), &*m);
    cairo_pattern_set_extend(pattern.get(), extend_for(image.extend));
    cairo_pattern_set_filter(pattern.get(), filter_for(image.quality));
    cairo_set_source(cr_, pattern.get());
    *image_alpha = std::clamp(image.alpha, 0.0f, 1.0f);
    return true;
  }

  void paint_current_path(float image_alpha, bool stroke) {
    if (image_alpha >= 1.0f) {
      stroke ? cairo_stroke(cr_) : cairo_fill(cr_);
      return;
    }
    // An image brush with opacity: draw it whole, then lay the result down faded.
    cairo_push_group(cr_);
    stroke ? cairo_stroke(cr_) : cairo_fill(cr_);
    cairo_pop_group_to_source(cr_);
    cairo_paint_with_alpha(cr_, image_alpha);
  }

  Outcome draw(const FillOp& op) {
    if (hidden()) return Outcome::Culled;
    const Reach where = reach_of(op, base_);
    if (where.broken) return Outcome::Skipped;
    if (!where.box.intersects(clip_)) return Outcome::Culled;
    const Affine& device = where.device;
    const std::span<const PixelBox> holes = holes_to_leave(op, device, where.box);
    if (const auto* colour = std::get_if<Color>(&op.brush); colour != nullptr && op.rule == FillRule::NonZero) {
      if (!finite(*colour)) return Outcome::Skipped;
      if (raster_fill(op.shape, device, *colour, holes)) return Outcome::Rasterised;
    }
    // A source is locked to the user space it is set in: the brush lives in the shape's.
    set_matrix(cr_, device);
    float image_alpha;
    if (!set_brush(op.brush, op.brush_transform, &image_alpha)) return Outcome::Skipped;
    std::visit(AddShape{cr_}, op.shape);
    cairo_set_fill_rule(cr_, op.rule == FillRule::NonZero ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
    if (!holes.empty() && rectilinear(op.shape, device)) {
      // Holes overlapping one another fill again where they overlap, as the rectangle would.
      cairo_identity_matrix(cr_);
      for (const PixelBox& h : holes) cairo_rectangle(cr_, h.x0, h.y0, h.x1 - h.x0, h.y1 - h.y0);
      cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_EVEN_ODD);
    }
    paint_current_path(image_alpha, false);
    return Outcome::Drawn;
  }

  Outcome draw(const StrokeOp& op) {
    if (hidden()) return Outcome::Culled;
    const StrokeStyle& style = op.style;
    const Reach where = reach_of(op, base_);
    if (where.broken) return Outcome::Skipped;
    const Box& box = where.box;
    if (!box.intersects(clip_)) return Outcome::Culled;
    const Affine& device = where.device;
    if (const auto* colour = std::get_if<Color>(&op.brush);
        colour != nullptr && style.join == Join::Round && style.cap == Cap::Round &&
        std::ranges::all_of(style.dashes, [](double d) { return d == 0.0; })) {
      if (!finite(*colour)) return Outcome::Skipped;
      if (raster_round_stroke(op.shape, device, style.width, *colour)) {
        return Outcome::Rasterised;
      }
    }
    set_matrix(cr_, device);
    float image_alpha;
    if (!set_brush(op.brush, op.brush_transform, &image_alpha)) return Outcome::Skipped;
    const auto* path = std::get_if<Path>(&op.shape);
    const bool cull_segments = path != nullptr && !clip_.contains(box) && style.join == Join::Round &&
                               style.cap == Cap::Round && style.dashes.empty() && is_polyline(*path);
    if (cull_segments) {
      add_culled_polyline(cr_, *path, device, clip_, style.width / 2.0 * reach(device) + 1.0);
    } else {
      std::visit(AddShape{cr_}, op.shape);
    }
    cairo_set_line_width(cr_, style.width);
    cairo_set_line_join(cr_, style.join == Join::Round   ? CAIRO_LINE_JOIN_ROUND
                             : style.join == Join::Bevel ? CAIRO_LINE_JOIN_BEVEL
                                                         : CAIRO_LINE_JOIN_MITER);
    cairo_set_line_cap(cr_, style.cap == Cap::Round    ? CAIRO_LINE_CAP_ROUND
                            : style.cap == Cap::Square ? CAIRO_LINE_CAP_SQUARE
                                                       : CAIRO_LINE_CAP_BUTT);
    cairo_set_miter_limit(cr_, style.miter_limit);
    if (style.dashes.empty() || std::ranges::all_of(style.dashes, [](double d) { return d == 0.0; })) {
      cairo_set_dash(cr_, nullptr, 0, 0.0);
    } else {
      cairo_set_dash(cr_, style.dashes.data(), static_cast<int>(style.dashes.size()), style.dash_offset);
    }
    paint_current_path(image_alpha, true);
    cairo_set_dash(cr_, nullptr, 0, 0.0);
    return Outcome::Drawn;
  }

  // The image surface being drawn on (the frame, or the group of an open layer), when the
  // coverage raster can draw on it directly.
  struct DirectTarget {
    cairo_surface_t* surface;
    PixelTarget pixels;
    PixelBox clip;
    Point offset;
  };

  std::optional<DirectTarget> direct_target() const {
    if (raster_ == nullptr || !exact_clip_) return std::nullopt;
    cairo_surface_t* surface = cairo_get_group_target(cr_);
    if (cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE) return std::nullopt;
    const cairo_format_t format = cairo_image_surface_get_format(surface);
    if (format != CAIRO_FORMAT_ARGB32 && format != CAIRO_FORMAT_RGB24) return std::nullopt;
    double sx, sy, ox, oy;
    cairo_surface_get_device_scale(surface, &sx, &sy);
    cairo_surface_get_device_offset(surface, &ox, &oy);
    if (sx != 1.0 || sy != 1.0 || !is_whole(ox) || !is_whole(oy)) return std::nullopt;
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    if (data == nullptr) return std::nullopt;
    const int w = cairo_image_surface_get_width(surface);
    const int h = cairo_image_surface_get_height(surface);
    const Box clip = Box{clip_.x0 + ox, clip_.y0 + oy, clip_.x1 + ox, clip_.y1 + oy}.intersect(
        Box{0, 0, static_cast<double>(w), static_cast<double>(h)});
    if (clip.empty()) return std::nullopt;
    return DirectTarget{
        surface,
        {reinterpret_cast<std::uint32_t*>(data), cairo_image_surface_get_stride(surface) / 4, w, h},
        {static_cast<int>(clip.x0), static_cast<int>(clip.y0), static_cast<int>(clip.x1), static_cast<int>(clip.y1)},
        {ox, oy}};
  }

  // Paints what the raster holds; false when it dropped an edge, leaving the shape to Cairo.
  bool raster_paint(const DirectTarget& target, Color colour) {
    if (!raster_->in_range()) return false;
    raster_->fill(target.pixels, colour);
    cairo_surface_mark_dirty(target.surface);
    return true;
  }

  // Fills a polygon shape through the coverage raster, leaving out the holes (in device
  // space) when there are any; false when it must go through Cairo.
  bool raster_fill(const Shape& shape, const Affine& device, Color colour, std::span<const PixelBox> holes) {
    const auto* path = std::get_if<Path>(&shape);
    const auto* rect = std::get_if<Rect>(&shape);
    if (path == nullptr && rect == nullptr) return false;
    if (path != nullptr && !is_polyline(*path)) return false;
    const auto target = direct_target();
    if (!target) return false;
    const Affine to_pixels = Affine::translate(target->offset.x, target->offset.y) * device;
    const auto fill_within = [&](const PixelBox& clip) {
      raster_->begin(clip);
      if (rect != nullptr) {
        const Point corners[] = {to_pixels.apply({rect->x0, rect->y0}), to_pixels.apply({rect->x1, rect->y0}),
                                 to_pixels.apply({rect->x1, rect->y1}), to_pixels.apply({rect->x0, rect->y1})};
        raster_->add_polygon(corners);
      } else {
        for_each_polyline(*path, to_pixels, scratch_,
                          [this](std::span<const Point> pts) { raster_->add_polygon(pts); });
      }
      return raster_paint(*target, colour);
    };
    if (holes.empty() || !uncovered(clip_pixels(clip_), holes, parts_, box_scratch_)) {
      return fill_within(target->clip);
    }
    const int ox = static_cast<int>(target->offset.x), oy = static_cast<int>(target->offset.y);
    for (const PixelBox& part : parts_) {
      const PixelBox clip = intersect({part.x0 + ox, part.y0 + oy, part.x1 + ox, part.y1 + oy}, target->clip);
      // An edge out of the raster's range is out of it in every part, the first one included.
      if (!clip.empty() && !fill_within(clip)) return false;
    }
    return true;
  }

  // Strokes a polyline shape with round joins and caps through the coverage raster; false
  // when it must go through Cairo.
  bool raster_round_stroke(const Shape& shape, const Affine& device, double width, Color colour) {
    const auto scale = uniform_scale(device);
    if (!scale) return false;
    const auto* path = std::get_if<Path>(&shape);
    const auto* line = std::get_if<Line>(&shape);
    const auto* rect = std::get_if<Rect>(&shape);
    if (path == nullptr && line == nullptr && rect == nullptr) return false;
    if (path != nullptr && !is_polyline(*path)) return false;
    const auto target = direct_target();
    if (!target) return false;
    const Affine to_pixels = Affine::translate(target->offset.x, target->offset.y) * device;
    const double radius = width / 2.0 * *scale;
    raster_->begin(target->clip);
    const auto stroke = [&](std::span<const Point> pts) { add_round_stroke(*raster_, pts, radius, kTolerance); };
    if (path != nullptr) {
      for_each_polyline(*path, to_pixels, scratch_, stroke);
    } else if (line != nullptr) {
      const Point ends[] = {to_pixels.apply(line->p0), to_pixels.apply(line->p1)};
      stroke(ends);
    } else {
      const Point ring[] = {to_pixels.apply({rect->x0, rect->y0}), to_pixels.apply({rect->x1, rect->y0}),
                            to_pixels.apply({rect->x1, rect->y1}), to_pixels.apply({rect->x0, rect->y1}),
                            to_pixels.apply({rect->x0, rect->y0})};
      stroke(ring);
    }
    return raster_paint(*target, colour);
  }

  Outcome draw(const TextOp& op) {
    if (hidden()) return Outcome::Culled;
    const Reach where = reach_of(op, base_);
    if (where.broken) return Outcome::Skipped;
    if (!where.box.intersects(clip_)) return Outcome::Culled;
    const Affine& device = where.device;
    cairo_set_source_rgba(cr_, op.color.r, op.color.g, op.color.b, op.color.a);
    if (maskable(device)) {
      const auto at = TextPlacement::at(device.x0, device.y0);
      const TextMask* mask = shared_images_ ? text_masks_.find(op.text.get(), at, device.xx)
                                            : text_masks_.mask_for(op.text, at, device.xx);
      if (mask != nullptr && mask->surface != nullptr) {
        cairo_identity_matrix(cr_);
        cairo_mask_surface(cr_, mask->surface, at.x + mask->x, at.y + mask->y);
        return Outcome::Drawn;
      }
    }
    set_matrix(cr_, device);
    cairo_move_to(cr_, 0.0, 0.0);
    const std::lock_guard lock(text_mutex);
    pango_cairo_show_layout(cr_, op.text->layout());
    return Outcome::Drawn;
  }

  cairo_t* cr_;
  ImageSurfaceCache& images_;
  TextMaskCache& text_masks_;
  CoverageRaster* raster_;
  bool shared_images_;
  cairo_matrix_t base_matrix_;
  Affine base_;
  Box clip_;
  // Whether the clip is exactly `clip_`, a box of whole pixels, so that the coverage raster
  // may draw inside it.
  bool exact_clip_ = false;
  // Whether every clip in force is one box and no layer is drawn as a group, so that a fill
  // cut to whole pixels draws those as it would draw them uncut.
  bool boxed_ = false;
  // Whether the surface takes opaque paint as it comes, so that what lies under it may go
  // undrawn.
  bool can_hide_ = false;
  std::vector<Planned> plan_;  // from the last element back
  std::vector<PixelBox> holes_;
  std::vector<PixelBox> occluding_;
  std::span<const PixelBox> holes_in_use_;  // those of the element being drawn
  std::vector<PixelBox> pieces_, box_scratch_, trimmed_, parts_;
  std::vector<Point> scratch_;
  std::vector<Layer> layers_;
  int hidden_depth_ = 0;
};

// Rows below which a band costs more to set up than it saves.
constexpr int kMinBandRows = 24;
// Bands per thread: a frame's work is uneven down its rows, and threads that take the next
// band as they finish one end close together only when there are a few bands each.
constexpr int kBandsPerThread = 3;

// Replaces everything within the clip by `background`.
void paint_background(cairo_t* cr, const Color& background) {
  const cairo_operator_t op = cairo_get_operator(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_rgba(cr, background.r, background.g, background.b, background.a);
  cairo_paint(cr);
  cairo_set_operator(cr, op);
}

void prepare_image(ImageSurfaceCache& images, const Brush& brush) {
  if (const auto* image = std::get_if<ImageBrush>(&brush)) images.surface_for(image->image);
}

// Makes the image of an element's brush, if it paints with one.
void prepare_image(ImageSurfaceCache& images, const Element& element) {
  if (const auto* fill = std::get_if<FillOp>(&element)) prepare_image(images, fill->brush);
  if (const auto* stroke = std::get_if<StrokeOp>(&element)) prepare_image(images, stroke->brush);
}

}  // namespace

unsigned default_render_threads() { return std::clamp(std::thread::hardware_concurrency(), 1u, 4u); }

// The frame cut into bands: `count` bands of rows of `target` within the clip `clip`.
struct CairoReplayer::Bands {
  cairo_surface_t* target;
  PixelBox clip;
  int count;
};

CairoReplayer::CairoReplayer(Rasteriser rasteriser, unsigned threads, Occlusion occlusion)
    : rasteriser_(rasteriser), occlusion_(occlusion), rasters_(std::max(threads, 1u)) {
  if (threads > 1) workers_ = std::make_unique<BandWorkers>(threads);
}

void CairoReplayer::find_occluders(const Scene& scene, const Affine& base, const PixelBox& frame) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  constexpr int far = 1 << 30;
  // What the open layers leave an element: the box of their clips, and the whole pixels an
  // occluder inside them may cover (none inside a group, whose pixels are laid down later,
  // or inside a clip that is not one device-aligned box).
  struct Scope {
    Box clip;
    std::optional<PixelBox> cover;
  };
  const auto& elements = scene.elements();
  occluders_.clear();
  scopes_.resize(elements.size());
  std::vector<Scope> open;
  Scope scope{{-inf, -inf, inf, inf}, PixelBox{-far, -far, far, far}};
  for (std::size_t i = 0; i < elements.size(); ++i) {
    scopes_[i] = scope.clip;
    if (const auto* fill = std::get_if<FillOp>(&elements[i])) {
      if (!scope.cover) continue;
      const PixelBox box = intersect(opaque_cover(*fill, base, frame, images_), *scope.cover);
      if (!box.empty()) occluders_.push_back({i, box});
    } else if (const auto* layer = std::get_if<PushLayer>(&elements[i])) {
      open.push_back(scope);
      // As the replay draws a layer: one that is broken or shows nothing leaves nothing.
      const Affine device = base * layer->transform;
      const auto bounds = layer->transform.is_finite() && finite(layer->clip) && std::isfinite(layer->alpha)
                              ? shape_bounds(layer->clip)
                              : std::nullopt;
      if (!bounds || device.determinant() == 0.0 || layer->alpha <= 0.0f) {
        scope = {{0, 0, 0, 0}, std::nullopt};
        continue;
      }
      const Box clip = device_box(device, *bounds);
      scope.clip = scope.clip.intersect(clip);
      const bool group = layer->alpha < 1.0f || layer->blend != BlendMode{};
      if (group || !std::holds_alternative<Rect>(layer->clip) || device.xy != 0.0 || device.yx != 0.0) {
        scope.cover.reset();
      } else if (scope.cover) {
        scope.cover = intersect(*scope.cover, inner_rect_pixels(device, std::get<Rect>(layer->clip)));
      }
    } else if (std::holds_alternative<PopLayer>(elements[i]) && !open.empty()) {
      scope = open.back();
      open.pop_back();
    }
  }
}

ReplayStats CairoReplayer::replay(cairo_t* cr, const Scene& scene, std::optional<Color> background) {
  std::optional<Bands> bands;
  cairo_surface_t* target = cairo_get_target(cr);
  if (workers_ != nullptr && cairo_get_group_target(cr) == target &&
      cairo_surface_get_type(target) == CAIRO_SURFACE_TYPE_IMAGE &&
      (cairo_image_surface_get_format(target) == CAIRO_FORMAT_ARGB32 ||
       cairo_image_surface_get_format(target) == CAIRO_FORMAT_RGB24)) {
    double sx, sy, ox, oy;
    cairo_surface_get_device_scale(target, &sx, &sy);
    cairo_surface_get_device_offset(target, &ox, &oy);
    cairo_save(cr);
    cairo_identity_matrix(cr);
    const CairoOwned<cairo_rectangle_list_t> rects(cairo_copy_clip_rectangle_list(cr));
    cairo_restore(cr);
    if (sx == 1.0 && sy == 1.0 && ox == 0.0 && oy == 0.0 && rects->status == CAIRO_STATUS_SUCCESS &&
        rects->num_rectangles == 1) {
      const cairo_rectangle_t& r = rects->rectangles[0];
      const Box clip = Box{r.x, r.y, r.x + r.width, r.y + r.height}.intersect(
          {0, 0, static_cast<double>(cairo_image_surface_get_width(target)),
           static_cast<double>(cairo_image_surface_get_height(target))});
      const int count = std::min(static_cast<int>(kBandsPerThread * workers_->size()),
                                 static_cast<int>((clip.y1 - clip.y0) / kMinBandRows));
      if (!clip.empty() && is_whole(clip) && count > 1) {
        bands = Bands{target,
                      {static_cast<int>(clip.x0), static_cast<int>(clip.y0), static_cast<int>(clip.x1),
                       static_cast<int>(clip.y1)},
                      count};
      }
    }
  }
  if (!bands && background) paint_background(cr, *background);
  ReplayStats stats;
  if (bands) {
    stats = replay_bands(cr, scene, *bands, background);
  } else {
    Replay replay(cr, images_, text_masks_, rasteriser_ == Rasteriser::Coverage ? &rasters_[0] : nullptr, false);
    std::optional<Hiding> hiding;
    if (occlusion_ == Occlusion::Skip) {
      const Affine& base = replay.base();
      const Box& frame = replay.clip();
      find_occluders(scene, base, clip_pixels(frame));
      // Only what comes before the last occluder can lie under one; the images of what of
      // that can reach the frame are made now, so that whether it draws is known before it
      // is drawn.
      reaches_.resize(occluders_.empty() ? 0 : occluders_.back().element);
      for (std::size_t i = 0; i < reaches_.size(); ++i) {
        const Element& element = scene.elements()[i];
        reaches_[i] = band_reach(element, base);
        if (reaches_[i].intersects(frame)) prepare_image(images_, element);
      }
      hiding = Hiding{base, occluders_, reaches_.data(), scopes_.data()};
    }
    stats = replay.run(scene, nullptr, nullptr, hiding ? &*hiding : nullptr);
  }
  images_.end_frame();
  text_masks_.end_frame();
  return stats;
}

ReplayStats CairoReplayer::replay_bands(cairo_t* cr, const Scene& scene, const Bands& bands,
                                        std::optional<Color> background) {
  cairo_matrix_t matrix;
  cairo_get_matrix(cr, &matrix);
  const Affine base = from_cairo(matrix);
  const Box frame{static_cast<double>(bands.clip.x0), static_cast<double>(bands.clip.y0),
                  static_cast<double>(bands.clip.x1), static_cast<double>(bands.clip.y1)};
  // The images and text masks every band reads, and the occluders: the caller's thread
  // prepares them while the others are still waking, and the bands start once they are ready.
  std::atomic<bool> prepared{false};
  const auto prepare = [&] {
    for (const Element& element : scene.elements()) {
      prepare_image(images_, element);
      const auto* text = std::get_if<TextOp>(&element);
      if (text == nullptr || text->text == nullptr || !text->transform.is_finite()) continue;
      const Affine device = text_device(base, *text);
      if (maskable(device) && device_box(device, text_extent(*text->text)).intersects(frame)) {
        text_masks_.mask_for(text->text, TextPlacement::at(device.x0, device.y0), device.xx);
      }
    }
    if (occlusion_ == Occlusion::Skip) {
      find_occluders(scene, base, bands.clip);
    } else {
      occluders_.clear();
    }
  };
  const std::size_t n = scene.elements().size();
  reaches_.resize(n);
  outcomes_.resize(bands.count);
  for (auto& band : outcomes_) band.assign(n, 0);
  const cairo_operator_t op = cairo_get_operator(cr);
  unsigned char* data = cairo_image_surface_get_data(bands.target);
  const cairo_format_t format = cairo_image_surface_get_format(bands.target);
  const int width = cairo_image_surface_get_width(bands.target);
  const int stride = cairo_image_surface_get_stride(bands.target);
  cairo_surface_flush(bands.target);
  // The threads first find where each element reaches, a run of elements at a time, then
  // draw the bands once every run is done.
  constexpr std::size_t kReachRun = 64;
  const std::size_t runs = (n + kReachRun - 1) / kReachRun;
  std::atomic<std::size_t> next_run{0}, runs_done{0};
  // Bands are taken dearest first, as the last frame found them: a frame is much like the
  // one before, and threads that end on cheap bands end together.
  if (band_costs_.size() != static_cast<std::size_t>(bands.count)) band_costs_.assign(bands.count, 0);
  band_order_.resize(bands.count);
  std::iota(band_order_.begin(), band_order_.end(), 0);
  std::ranges::stable_sort(band_order_, std::ranges::greater{}, [this](int b) { return band_costs_[b]; });
  std::atomic<int> next{0};
  workers_->run([&](unsigned worker) {
    if (worker == 0) {
      try {
        prepare();
      } catch (...) {
        prepared.store(true, std::memory_order_release);  // the others must not wait for ever
        throw;
      }
      prepared.store(true, std::memory_order_release);
    }
    for (std::size_t r = next_run++; r < runs; r = next_run++) {
      for (std::size_t i = r * kReachRun; i < std::min(n, (r + 1) * kReachRun); ++i) {
        reaches_[i] = band_reach(scene.elements()[i], base);
      }
      runs_done.fetch_add(1, std::memory_order_release);
    }
    while (runs_done.load(std::memory_order_acquire) < runs || !prepared.load(std::memory_order_acquire)) {
      std::this_thread::yield();
    }
    for (int k = next++; k < bands.count; k = next++) {
      const int b = band_order_[k];
      const auto start = std::chrono::steady_clock::now();
      const int rows = bands.clip.y1 - bands.clip.y0;
      const int y0 = bands.clip.y0 + rows * b / bands.count;
      const int y1 = bands.clip.y0 + rows * (b + 1) / bands.count;
      // The band's rows as a surface of their own, addressed as the frame is.
      const CairoOwned<cairo_surface_t> band(cairo_image_surface_create_for_data(
          data + static_cast<std::ptrdiff_t>(y0) * stride, format, width, y1 - y0, stride));
      cairo_surface_set_device_offset(band.get(), 0.0, -y0);
      CairoOwned<cairo_t> owned_cr(cairo_create(band.get()));
      cairo_t* bcr = owned_cr.get();
      cairo_rectangle(bcr, bands.clip.x0, y0, bands.clip.x1 - bands.clip.x0, y1 - y0);
      cairo_clip(bcr);
      // Each band lays its own base: its rows are then still in the cache as it draws.
      if (background) paint_background(bcr, *background);
      cairo_set_matrix(bcr, &matrix);
      cairo_set_operator(bcr, op);
      const Hiding hiding{base, occluders_, reaches_.data(), scopes_.data()};
      Replay(bcr, images_, text_masks_, rasteriser_ == Rasteriser::Coverage ? &rasters_[worker] : nullptr, true)
          .run(scene, outcomes_[b].data(), reaches_.data(), &hiding);
      owned_cr.reset();
      cairo_surface_finish(band.get());
      band_costs_[b] = (std::chrono::steady_clock::now() - start).count();
    }
  });
  cairo_surface_mark_dirty(bands.target);
  ReplayStats stats;
  for (std::size_t i = 0; i < n; ++i) {
    std::uint8_t best = 0;
    for (const auto& band : outcomes_) best = std::max(best, band[i]);
    count(stats, static_cast<Outcome>(best));
  }
  return stats;
}

}  // namespace kavra_ui::render
