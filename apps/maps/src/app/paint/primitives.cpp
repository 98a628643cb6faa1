/*
 * Turns the application's drawing calls into fills and strokes on the toolkit scene, plus text
 * placement and fitting through the text renderer. Every shape goes through the two private
 * helpers, so fills use the non-zero rule and strokes use round caps and joins. Cards and boxes
 * are built by stacking these calls in a fixed order: shadow first, then fill, then outline. Text
 * helpers measure first and then offset the draw position. ellipsize and one_line return new
 * strings rather than drawing. No state is kept, so calls can come in any order within a frame.
 */
#include "app/paint/primitives.h"

#include <algorithm>
#include <cmath>

#include "kavra_ui/surface/surface.h"
#include "kavra_ui/text/text_metrics.h"

namespace maps {

namespace {

using kavra_ui::scene::FillRule;
using kavra_ui::scene::StrokeStyle;

// Passes no brush transform (std::nullopt); the shape is placed only by `transform`.
void fill(Scene& scene, const Affine& transform, Colour colour, kavra_ui::scene::Shape shape) {
  scene.fill(FillRule::NonZero, transform, colour, std::nullopt, std::move(shape));
}

// StrokeStyle::round gives the stroke round ends, so segments and polylines end in half-discs of
// width/2.
void stroke(Scene& scene, const Affine& transform, Colour colour, double width, kavra_ui::scene::Shape shape) {
  scene.stroke(StrokeStyle::round(width), transform, colour, std::nullopt, std::move(shape));
}

// Length in bytes of the UTF-8 character that starts at `lead`; a stray byte counts alone.
std::size_t utf8_length(std::string_view text, std::size_t at) {
  // Casting to unsigned char makes bytes from 0x80 upwards compare as 128–255 rather than as
  // negative values.
  const auto lead = static_cast<unsigned char>(text[at]);
  // Reads the length from the lead byte's high bits. For example, 0xC3 (110xxxxx) gives 2, 0xE2
  // gives 3 and 0xF0 gives 4. A continuation byte (10xxxxxx) or an invalid lead falls through to
  // 1.
  const std::size_t n = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 1;
  // A sequence cut off by the end of the text counts as one byte, so the caller never reads past
  // size().
  if (at + n > text.size()) return 1;
  for (std::size_t i = 1; i < n; ++i) {
    // If any following byte is not a continuation byte (10xxxxxx), the lead byte is taken alone,
    // so a malformed run moves forward one byte at a time.
    if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) return 1;
  }
  return n;
}

constexpr std::string_view kEllipsis = "…";

}  // namespace

// Swapping the corners makes the width and height non-negative before the cap is taken. Example:
// 40×20 with radius −15 gives |−15| = 15, capped at 20/2 = 10.
kavra_ui::scene::RoundedRect rounded_rect_from_rect(Rect rect, double radius) {
  if (rect.x1 < rect.x0) std::swap(rect.x0, rect.x1);
  if (rect.y1 < rect.y0) std::swap(rect.y0, rect.y1);
  const double cap = std::min(rect.width(), rect.height()) / 2.0;
  return {rect, std::min(std::abs(radius), cap)};
}

void fill_rounded_box(Scene& scene, const Affine& transform, Rect rect, Colour colour, double radius) {
  fill(scene, transform, colour, rounded_rect_from_rect(rect, radius));
}

void stroke_rounded_box(Scene& scene, const Affine& transform, Rect rect, Colour colour, double radius, double width) {
  stroke(scene, transform, colour, width, rounded_rect_from_rect(rect, radius));
}

void fill_solid_rect(Scene& scene, const Affine& transform, Rect rect, Colour colour) {
  fill(scene, transform, colour, rect);
}

void fill_dot(Scene& scene, const Affine& transform, const Dot& dot) {
  fill(scene, transform, dot.colour, kavra_ui::scene::Circle{dot.centre, dot.radius});
}

void stroke_ring(Scene& scene, const Affine& transform, const Ring& ring) {
  stroke(scene, transform, ring.colour, ring.width, kavra_ui::scene::Circle{ring.centre, ring.radius});
}

void stroke_segment(Scene& scene, const Affine& transform, const Segment& segment) {
  stroke(scene, transform, segment.colour, segment.width, kavra_ui::scene::Line{segment.from, segment.to});
}

void fill_polygon(Scene& scene, const Affine& transform, std::span<const Point> points, Colour colour) {
  if (points.size() < 3) return;
  fill(scene, transform, colour, Path::polyline(points, true));
}

void stroke_polyline(Scene& scene, const Affine& transform, std::span<const Point> points, Colour colour,
                     double width) {
  if (points.size() < 2) return;
  stroke(scene, transform, colour, width, Path::polyline(points, false));
}

void fill_shape_path(Scene& scene, const Affine& transform, const Path& path, Colour colour) {
  fill(scene, transform, colour, path);
}

void stroke_shape_path(Scene& scene, const Affine& transform, const Path& path, Colour colour, double width) {
  stroke(scene, transform, colour, width, path);
}

void drop_shadow(Scene& scene, const Affine& transform, Rect rect, double radius) {
  // The shadow is 1 px wider on each side and shifted down, 3 px at the top and 5 px at the
  // bottom. It is black at alpha 46 of 255, so it shows mostly under the box's lower edge.
  fill_rounded_box(scene, transform, {rect.x0 - 1, rect.y0 + 3, rect.x1 + 1, rect.y1 + 5},
                   colour_from_rgba8(0, 0, 0, 46), radius + 1);
}

void shadow_card(Scene& scene, const Affine& transform, Rect rect, const Theme& theme, double radius) {
  // The shadow must go first so that the card painted after it covers all but its offset rim.
  drop_shadow(scene, transform, rect, radius);
  kavra_ui::surface::card(scene, transform, rect, theme, radius);
}

void raised_box(Scene& scene, const Affine& transform, Rect rect, Colour fill_colour, Colour outline, double radius,
                double width) {
  drop_shadow(scene, transform, rect, radius);
  // The outline is stroked after the fill so that the fill does not cover the inner half of the
  // stroke.
  fill_rounded_box(scene, transform, rect, fill_colour, radius);
  stroke_rounded_box(scene, transform, rect, outline, radius, width);
}

void hairline_card(Scene& scene, const Affine& transform, Rect rect, const Theme& theme, double radius) {
  // The fill is a faint tint of the surface colour; the 1 px edge stroke comes after it so that it
  // stays on top.
  fill_rounded_box(scene, transform, rect, kavra_ui::theme::Colors::hairline_on(theme.surface, 40), radius);
  stroke(scene, transform, kavra_ui::surface::edge_on(theme.surface), 1.0,
         kavra_ui::surface::edge_outline(rect, radius));
}

void separator(Scene& scene, const Affine& transform, const Theme& theme, double x0, double x1, double y) {
  kavra_ui::surface::separator(scene, transform, theme, x0, x1, y, 0.0);
}

double measure_text(TextRenderer& renderer, std::string_view text, float size) {
  return renderer.measure(text, size).width;
}

void draw_text_at(Scene& scene, TextRenderer& renderer, const Affine& transform, std::string_view text, Colour colour,
                  double x, double y, float size) {
  renderer.draw_text(scene, transform.pre_translate(x, y), text, size, colour);
}

void draw_text_weighted_at(Scene& scene, TextRenderer& renderer, const Affine& transform, std::string_view text,
                           Colour colour, double x, double y, float size, std::uint32_t weight) {
  renderer.draw_text_weighted(scene, transform.pre_translate(x, y), text, size, colour, weight);
}

void draw_text_right(Scene& scene, TextRenderer& renderer, const Affine& transform, std::string_view text,
                     Colour colour, double right, double y, float size) {
  // The right edge is fixed and the text starts at right minus its measured width. Text wider than
  // the space runs to the left of it.
  draw_text_at(scene, renderer, transform, text, colour, right - measure_text(renderer, text, size), y, size);
}

void draw_text_centred(Scene& scene, TextRenderer& renderer, const Affine& transform, std::string_view text,
                       Colour colour, double left, double right, double y, float size) {
  // Half of the leftover width goes on the left. Example: left 0, right 100 and text 40 wide give
  // x = 30. Text wider than the box starts before `left`.
  draw_text_at(scene, renderer, transform, text, colour,
               left + (right - left - measure_text(renderer, text, size)) / 2.0, y, size);
}

std::string ellipsize(TextRenderer& renderer, std::string_view text, float size, double max_width,
                      std::uint32_t weight) {
  // Every measurement uses the caller's weight, because bold text is wider and would otherwise be
  // cut too late.
  const auto width = [&](std::string_view t) { return renderer.measure(t, size, std::nullopt, weight).width; };
  // Text that already fits comes back unchanged and without an ellipsis.
  if (width(text) <= max_width) return std::string(text);
  std::string kept;
  std::string probe;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t n = utf8_length(text, at);
    // Each step tries the kept prefix plus the next whole character plus "…". Whole characters
    // mean a multi-byte character is never split.
    probe.assign(kept).append(text.substr(at, n)).append(kEllipsis);
    // The loop stops at the first character that does not fit. If not even one character fits with
    // the ellipsis, the result is "…" alone, which can be wider than max_width.
    if (width(probe) > max_width) break;
    kept.append(text.substr(at, n));
    at += n;
  }
  return kept.append(kEllipsis);
}

std::string one_line(std::string_view text) {
  std::string out;
  bool gap = false;
  for (const char c : text) {
    if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
      // A whitespace run only marks a gap once something has been written, so leading whitespace
      // is dropped.
      gap = !out.empty();
      continue;
    }
    // The single space is written only when a visible character follows, so trailing whitespace is
    // dropped. Example: "  a \n\t b  " gives "a b".
    if (gap) out.push_back(' ');
    gap = false;
    out.push_back(c);
  }
  return out;
}

void draw_text_fitted(Scene& scene, TextRenderer& renderer, const Affine& transform, std::string_view text,
                      Colour colour, double x, double y, float size, double max_width) {
  // ellipsize uses its default regular weight here, which matches the unweighted draw_text call
  // below.
  const std::string fitted = ellipsize(renderer, text, size, max_width);
  renderer.draw_text(scene, transform.pre_translate(x, y), fitted, size, colour, max_width + 1);
}

double text_top_centered(double top, double box_height, float size, float text_scale) {
  // Half of the spare height goes above the line. Example: top 10, box 40 and a 20 px line height
  // give 10 + 10 = 20.
  return top + (box_height - kavra_ui::text_metrics::line_height_px(size, text_scale)) / 2.0;
}

}  // namespace maps
