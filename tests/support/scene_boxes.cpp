/*
 * Finds layout faults in a painted frame by walking its elements once per check. walk() follows
 * the stack of clip layers and turns each fill into a Fill (its visible rectangle and paint order)
 * and each dot, line, text and box into a Mark or Run clipped to the current layer. A check then
 * looks up, for each mark or run, the last fill painted before it under its anchor, and only a box
 * there is held to account; for controls it looks at the boxes that hold them instead. Every
 * comparison allows kTolerance of slack. The public checks each call walk() themselves and share
 * no state, so they may run in any order.
 */
#include "support/scene_boxes.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <variant>

#include <fmt/format.h>

namespace kavra_test {

namespace {

namespace scene = kavra_ui::scene;
using scene::Affine;
using scene::Point;

// Rounding of glyph extents and anti-aliased edges: a mark may pass its box by this much.
constexpr double kTolerance = 0.75;

// A painted fill as the checks see it: its rectangle after the clips, its position in element
// order, whether it counts as a box, and for a circle the disc that under() tests exactly.
struct Fill {
  Rect visible;
  // The element's index counted from 1 in walk(); surface_at compares it with a mark's order to
  // keep only fills painted earlier.
  std::size_t order;
  bool box;                           // a card, chip, row, button or field
  std::optional<scene::Circle> disc;  // in window coordinates
};

// Something drawn that must stay inside its surface: a label for the report, the point whose
// surface is looked up, and an extent that add_mark has already clipped.
struct Mark {
  std::string what;
  Point anchor;
  Rect extent;
  // A box is inside a box only when it is the smaller one: a card floating over a map label's
  // chip belongs to the map, not to the chip.
  bool is_box = false;
};

// A text run as drawn: its characters and how much of its width the clips let through.
struct Run {
  std::string text;
  Point anchor;
  double width = 0.0;    // the whole run's
  // For example, a run 100 wide under a clip that lets 40 of it through has width 100 and visible
  // 40.
  double visible = 0.0;  // what the clips leave of it
  std::size_t order = 0;
};

// Takes the bounding box over all four mapped corners, so a mirrored or scaled rectangle still
// comes out with x0 <= x1 and y0 <= y1.
Rect transformed(const Affine& t, Rect r) {
  const Point corners[] = {t.apply({r.x0, r.y0}), t.apply({r.x1, r.y0}), t.apply({r.x0, r.y1}), t.apply({r.x1, r.y1})};
  Rect out{corners[0].x, corners[0].y, corners[0].x, corners[0].y};
  for (const Point p : corners) {
    out = {std::min(out.x0, p.x), std::min(out.y0, p.y), std::max(out.x1, p.x), std::max(out.y1, p.y)};
  }
  return out;
}

// Rectangles that do not overlap give an inverted result; is_empty and area treat that as nothing.
Rect intersect(Rect a, Rect b) {
  return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

// Zero width or height counts as empty too, and because the test is negated, a NaN coordinate also
// makes the rectangle empty.
bool is_empty(Rect r) { return !(r.x1 > r.x0 && r.y1 > r.y0); }
double area(Rect r) { return is_empty(r) ? 0.0 : r.width() * r.height(); }

// Points on the edges count as inside, unlike the strict test in is_empty.
bool holds(Rect r, Point p) { return p.x >= r.x0 && p.x <= r.x1 && p.y >= r.y0 && p.y <= r.y1; }

// Each edge of inner may pass outer by up to kTolerance: with outer (0,0)–(100,20), inner
// (−0.5,0)–(100.7,20) passes and (−1,0)–(100,20) does not.
bool within(Rect inner, Rect outer) {
  return inner.x0 >= outer.x0 - kTolerance && inner.y0 >= outer.y0 - kTolerance && inner.x1 <= outer.x1 + kTolerance &&
         inner.y1 <= outer.y1 + kTolerance;
}

std::string show(Rect r) { return fmt::format("({:.1f}, {:.1f})–({:.1f}, {:.1f})", r.x0, r.y0, r.x1, r.y1); }

// Only translation and scaling pass; a fill drawn under any other transform never becomes a box or
// a disc, and a stroke under one never becomes a mark.
bool axis_aligned(const Affine& t) { return t.xy == 0.0 && t.yx == 0.0; }

// The clipped rectangle is tested first, so a disc that is partly cut away counts only where it is
// visible.
bool under(const Fill& f, Point p) {
  if (!holds(f.visible, p)) return false;
  if (!f.disc) return true;
  return std::hypot(p.x - f.disc->centre.x, p.y - f.disc->centre.y) <= f.disc->radius;
}

// The fill painted last before `before` (in element order) under `p`: the surface the mark at
// `p` is drawn on. None when nothing is.
const Fill* surface_at(const std::vector<Fill>& fills, Point p, std::size_t before) {
  // Fills are pushed in element order, so searching from the back finds the latest fill painted
  // before `before`.
  for (auto it = fills.rbegin(); it != fills.rend(); ++it) {
    if (it->order < before && under(*it, p)) return &*it;
  }
  return nullptr;
}

// The frame's fills and marks, each clipped to the layers it was drawn in.
struct Walk {
  std::vector<Fill> fills;
  // Each mark is paired with the order of the element that drew it.
  std::vector<std::pair<Mark, std::size_t>> marks;
  std::vector<Run> runs;
};

Walk walk(const scene::Scene& frame, Rect window) {
  Walk out;
  // The window is the bottom clip; PopLayer never removes it, so an unbalanced pop still leaves
  // the window as the clip.
  std::vector<Rect> clips{window};
  // Incremented before each element is handled, so the first element has order 1, and a fill and
  // the marks it adds share the same order.
  std::size_t order = 0;
  // Clips the extent to the current layer and drops the mark when nothing is left or when its
  // anchor is clipped away, so a mark that is only partly visible is judged by its visible part.
  const auto add_mark = [&](Mark mark) {
    mark.extent = intersect(mark.extent, clips.back());
    if (!is_empty(mark.extent) && holds(clips.back(), mark.anchor)) out.marks.emplace_back(std::move(mark), order);
  };
  for (const scene::Element& element : frame.elements()) {
    ++order;
    if (const auto* push = std::get_if<scene::PushLayer>(&element)) {
      const auto bounds = scene::shape_bounds(push->clip);
      // A clip without bounds still pushes the current clip, so the matching PopLayer removes the
      // right entry.
      clips.push_back(bounds ? intersect(clips.back(), transformed(push->transform, *bounds)) : clips.back());
    } else if (std::holds_alternative<scene::PopLayer>(element)) {
      if (clips.size() > 1) clips.pop_back();
    } else if (const auto* fill = std::get_if<scene::FillOp>(&element)) {
      const auto bounds = scene::shape_bounds(fill->shape);
      // An unbounded fill is skipped entirely: it becomes neither a mark nor a surface.
      if (!bounds) continue;
      const Rect r = transformed(fill->transform, *bounds);
      const auto* colour = std::get_if<scene::Color>(&fill->brush);
      const auto* rounded = std::get_if<scene::RoundedRect>(&fill->shape);
      const auto* dot = std::get_if<scene::Circle>(&fill->shape);
      const bool aligned = axis_aligned(fill->transform);
      // A shadow is drawn before its card and seen through; it is nobody's surface.
      const bool shadow = colour != nullptr && rounded != nullptr && colour->r == 0.0f && colour->g == 0.0f &&
                          colour->b == 0.0f && colour->a < 0.5f;
      if (shadow) continue;
      // Cards, chips, rows, buttons and fields have rounded corners; square fills and fills over
      // the whole window are ground (tiles, scrims, bars) that is no text's box.
      const bool box = colour != nullptr && colour->a > 0.0f && aligned && rounded != nullptr &&
                       rounded->radius > 0.0 && !within(window, r);
      std::optional<scene::Circle> disc;
      if (dot != nullptr && aligned) {
        // The centre is mapped into window coordinates and the radius is scaled by the horizontal
        // factor |xx|: radius 4 under xx = 2 or xx = −2 gives 8.
        disc = scene::Circle{fill->transform.apply(dot->centre), dot->radius * std::abs(fill->transform.xx)};
        // Every aligned dot is a mark, and it is also kept as a surface for later marks.
        add_mark({"dot", disc->centre, r});
      }
      // The box's own mark has the same order as its fill, so surface_at skips that fill and finds
      // what lies beneath; the box is therefore checked against the box it sits on. An anchor 1
      // unit in from the top-left corner keeps it off the shared edge.
      if (box) add_mark({fmt::format("box {}", show(r)), {r.x0 + 1.0, r.y0 + 1.0}, r, true});
      // Every bounded fill except a shadow is kept as a surface, box or not, so ground painted
      // over a box hides that box from marks drawn later.
      out.fills.push_back({intersect(r, clips.back()), order, box, disc});
    } else if (const auto* stroke = std::get_if<scene::StrokeOp>(&element)) {
      const auto* line = std::get_if<scene::Line>(&stroke->shape);
      // Only straight lines under axis-aligned transforms are marks; other strokes are neither
      // marks nor surfaces.
      if (line == nullptr || !axis_aligned(stroke->transform)) continue;
      const double half = stroke->style.width / 2.0;
      // Grows the line by half the stroke width on every side: a line from (10,5) to (30,5) at
      // width 2 covers (9,4)–(31,6).
      const Rect r{std::min(line->p0.x, line->p1.x) - half, std::min(line->p0.y, line->p1.y) - half,
                   std::max(line->p0.x, line->p1.x) + half, std::max(line->p0.y, line->p1.y) + half};
      // A line is anchored at its mapped start point.
      add_mark({"line", stroke->transform.apply(line->p0), transformed(stroke->transform, r)});
    } else if (const auto* text = std::get_if<scene::TextOp>(&element)) {
      const auto& run = *text->text;
      if (run.text().empty() || run.width() <= 0.0) continue;
      // The run's local box runs from 0 to its width across and from top_offset down by its
      // height, relative to the transform's origin.
      const Rect local{0.0, run.top_offset(), run.width(), run.top_offset() + run.height()};
      const Rect extent = transformed(text->transform, local);
      // Anchors the run 2 units in from its left edge at mid-height, or at the middle for runs
      // narrower than 4, so the lookup finds the surface under the first glyph: an extent
      // (10,0)–(60,12) gives (12,6).
      const Point anchor{extent.x0 + std::min(2.0, extent.width() / 2.0), (extent.y0 + extent.y1) / 2.0};
      add_mark({fmt::format("text \"{}\"", run.text()), anchor, extent});
      // Each run is kept with both its full and its clipped width; texts_cut_short compares the
      // two.
      const Rect seen = intersect(extent, clips.back());
      if (!is_empty(seen) && holds(clips.back(), anchor)) {
        out.runs.push_back({std::string(run.text()), anchor, extent.width(), seen.width(), order});
      }
    }
  }
  return out;
}

}  // namespace

// For each mark, the surface under its anchor decides. When there is no surface or only ground,
// the mark is not checked; when it is a box, the box must hold the mark's clipped extent within
// kTolerance.
std::vector<std::string> marks_outside_their_boxes(const scene::Scene& frame, Rect window) {
  const Walk w = walk(frame, window);
  std::vector<std::string> faults;
  for (const auto& [mark, order] : w.marks) {
    const Fill* box = surface_at(w.fills, mark.anchor, order);
    if (box == nullptr || !box->box || within(mark.extent, box->visible)) continue;
    // When the areas are equal, neither box of the pair is reported.
    if (mark.is_box && area(mark.extent) >= area(box->visible)) continue;
    faults.push_back(fmt::format("{} at {} leaves its box {}", mark.what, show(mark.extent), show(box->visible)));
  }
  return faults;
}

// Starts from the window check. Then, for each control, it looks at every box whose visible
// rectangle holds the control's centre: if any of them holds the control whole, the control
// passes; otherwise the report names the smallest of them. A control whose centre lies on no box
// is not checked against boxes.
std::vector<std::string> controls_outside_their_boxes(const scene::Scene& frame, Rect window,
                                                      std::span<const PlacedControl> controls) {
  const Walk w = walk(frame, window);
  std::vector<std::string> faults = controls_outside_window(window, controls);
  for (const PlacedControl& control : controls) {
    const Rect r = control.rect;
    // A backdrop over the whole window belongs to no box.
    if (is_empty(r) || within(window, r)) continue;
    const Point centre{(r.x0 + r.x1) / 2.0, (r.y0 + r.y1) / 2.0};
    const Fill* tightest = nullptr;
    bool enclosed = false;
    for (const Fill& b : w.fills) {
      if (!b.box || !holds(b.visible, centre)) continue;
      enclosed = enclosed || within(r, b.visible);
      if (tightest == nullptr || area(b.visible) < area(tightest->visible)) tightest = &b;
    }
    if (tightest == nullptr || enclosed) continue;
    faults.push_back(fmt::format("control {} at {} leaves its box {}", control.name, show(r), show(tightest->visible)));
  }
  return faults;
}

// Empty control rectangles are skipped; any other control may pass the window edges by up to
// kTolerance.
std::vector<std::string> controls_outside_window(Rect window, std::span<const PlacedControl> controls) {
  std::vector<std::string> faults;
  for (const PlacedControl& control : controls) {
    if (is_empty(control.rect) || within(control.rect, window)) continue;
    faults.push_back(
        fmt::format("control {} at {} leaves the window {}", control.name, show(control.rect), show(window)));
  }
  return faults;
}

namespace {

// Counts UTF-8 code points by leaving out continuation bytes (10xxxxxx), so "…", three bytes long,
// counts as one.
std::size_t code_points(std::string_view text) {
  return static_cast<std::size_t>(std::ranges::count_if(text, [](char c) { return (c & 0xC0) != 0x80; }));
}

}  // namespace

// A control's own surface is the smallest box that holds it whole. Every fill painted after that
// box is then examined, and at most one line is reported per control.
std::vector<std::string> controls_under_later_surfaces(const scene::Scene& frame, Rect window,
                                                       std::span<const PlacedControl> controls) {
  const Walk w = walk(frame, window);
  std::vector<std::string> faults;
  for (const PlacedControl& control : controls) {
    const Rect r = control.rect;
    if (is_empty(r) || within(window, r)) continue;
    const Fill* own = nullptr;
    for (const Fill& b : w.fills) {
      if (!b.box || !within(r, b.visible)) continue;
      if (own == nullptr || area(b.visible) < area(own->visible)) own = &b;
    }
    if (own == nullptr) continue;
    for (const Fill& later : w.fills) {
      // Fills that lie inside the control's rectangle are taken as parts of the control and
      // ignored.
      if (later.order <= own->order || within(later.visible, r)) continue;
      const Rect shared = intersect(later.visible, r);
      // A shared strip no more than kTolerance wide or high, such as one from adjoining edges,
      // does not count as an overlap.
      if (is_empty(shared) || shared.width() <= kTolerance || shared.height() <= kTolerance) continue;
      faults.push_back(fmt::format("control {} at {} lies under {} painted after it", control.name, show(r),
                                   show(later.visible)));
      break;
    }
  }
  return faults;
}

// For each run drawn on a box, works out how many characters a reader sees. It reports the run
// when that count is below min_chars while the box could fit min_chars + 1 characters at the run's
// average width.
std::vector<std::string> texts_cut_short(const scene::Scene& frame, Rect window, std::span<const std::string> whole,
                                         std::size_t min_chars) {
  constexpr std::string_view kEllipsis = "…";
  const Walk w = walk(frame, window);
  std::vector<std::string> faults;
  for (const Run& run : w.runs) {
    const Fill* box = surface_at(w.fills, run.anchor, run.order);
    if (box == nullptr || !box->box) continue;
    const std::size_t n = code_points(run.text);
    if (n == 0 || run.width <= 0.0) continue;
    // A run that ends in the ellipsis counts as shortened unless the same text appears in `whole`.
    const bool ellipsized =
        run.text.ends_with(kEllipsis) && std::ranges::find(whole, run.text) == whole.end();
    // A run counts as clipped when the clips hide more than kTolerance of its width.
    const bool clipped = run.visible < run.width - kTolerance;
    if (!ellipsized && !clipped) continue;
    // What a reader sees: the characters before the ellipsis, or the share of them the clip leaves.
    const double per_char = run.width / static_cast<double>(n);
    // An ellipsized run of 8 code points that is fully visible shows 7. A clipped run of 20
    // characters that is 200 wide with 60 visible shows 20 × 60 / 200 = 6.
    const double shown = ellipsized ? static_cast<double>(n - 1) * run.visible / run.width
                                    : static_cast<double>(n) * run.visible / run.width;
    if (shown >= static_cast<double>(min_chars)) continue;
    // Boxes too narrow for min_chars + 1 characters are not reported: with per_char 10 and
    // min_chars 12, a box narrower than 130 is left out.
    if (box->visible.width() < per_char * static_cast<double>(min_chars + 1)) continue;
    faults.push_back(fmt::format("text \"{}\" shows {:.0f} characters on its box {}", run.text, shown,
                                 show(box->visible)));
  }
  return faults;
}

}  // namespace kavra_test
