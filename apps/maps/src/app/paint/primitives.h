#pragma once
// The drawing operations every painter of the application uses: shapes, shadowed cards and
// text placement on the toolkit's scene. Coordinates are logical pixels under the transform
// the caller passes; nothing is kept between calls.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "app/paint/colour.h"
#include "kavra_ui/scene/scene.h"
#include "kavra_ui/text/text_renderer.h"
#include "kavra_ui/theme/theme.h"

namespace maps {

using kavra_ui::scene::Affine;
using kavra_ui::scene::Path;
using kavra_ui::scene::Point;
using kavra_ui::scene::Rect;
using kavra_ui::scene::Scene;
using kavra_ui::text::TextRenderer;
using kavra_ui::theme::Theme;

// The box normalised, its radius made positive and capped at half the shorter side.
kavra_ui::scene::RoundedRect rounded_rect_from_rect(Rect rect, double radius);

void fill_rounded_box(Scene& scene, const Affine& transform, Rect rect, Colour colour, double radius);
void stroke_rounded_box(Scene& scene, const Affine& transform, Rect rect, Colour colour, double radius, double width);
void fill_solid_rect(Scene& scene, const Affine& transform, Rect rect, Colour colour);

// A filled circle.
struct Dot {
  Point centre;
  double radius = 0.0;
  Colour colour;
};
// A stroked circle; the stroke is centred on the radius.
struct Ring {
  Point centre;
  double radius = 0.0;
  double width = 1.0;
  Colour colour;
};
// A straight stroke between two points, with round ends.
struct Segment {
  Point from;
  Point to;
  double width = 1.0;
  Colour colour;
};

void fill_dot(Scene& scene, const Affine& transform, const Dot& dot);
void stroke_ring(Scene& scene, const Affine& transform, const Ring& ring);
void stroke_segment(Scene& scene, const Affine& transform, const Segment& segment);
// Nothing for fewer than 3 points.
void fill_polygon(Scene& scene, const Affine& transform, std::span<const Point> points, Colour colour);
// Nothing for fewer than 2 points.
void stroke_polyline(Scene& scene, const Affine& transform, std::span<const Point> points, Colour colour, double width);
void fill_shape_path(Scene& scene, const Affine& transform, const Path& path, Colour colour);
void stroke_shape_path(Scene& scene, const Affine& transform, const Path& path, Colour colour, double width);

void drop_shadow(Scene& scene, const Affine& transform, Rect rect, double radius);
void shadow_card(Scene& scene, const Affine& transform, Rect rect, const Theme& theme, double radius);
void raised_box(Scene& scene, const Affine& transform, Rect rect, Colour fill, Colour outline, double radius,
                double width);
void hairline_card(Scene& scene, const Affine& transform, Rect rect, const Theme& theme, double radius);
void separator(Scene& scene, const Affine& transform, const Theme& theme, double x0, double x1, double y);

double measure_text(TextRenderer& renderer, std::string_view text, float size);
void draw_text_at(Scene& scene, TextRenderer& renderer, const Affine& transform, std::string_view text, Colour colour,
                  double x, double y, float size);
void draw_text_weighted_at(Scene& scene, TextRenderer& renderer, const Affine& transform, std::string_view text,
                           Colour colour, double x, double y, float size, std::uint32_t weight);
void draw_text_right(Scene& scene, TextRenderer& renderer, const Affine& transform, std::string_view text,
                     Colour colour, double right, double y, float size);
void draw_text_centred(Scene& scene, TextRenderer& renderer, const Affine& transform, std::string_view text,
                       Colour colour, double left, double right, double y, float size);
// The text, or as many of its first characters as fit with "…" after them, measured in the
// weight it is drawn in.
std::string ellipsize(TextRenderer& renderer, std::string_view text, float size, double max_width,
                      std::uint32_t weight = kavra_ui::text::weight::regular);
// The text on one line: every run of line breaks, tabs and spaces becomes one space.
std::string one_line(std::string_view text);
void draw_text_fitted(Scene& scene, TextRenderer& renderer, const Affine& transform, std::string_view text,
                      Colour colour, double x, double y, float size, double max_width);
// The top at which one line of `size` sits centred in a box of that top and height.
double text_top_centered(double top, double box_height, float size, float text_scale);

}  // namespace maps
