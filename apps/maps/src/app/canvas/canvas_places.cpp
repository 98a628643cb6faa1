// The model's own marks on the map: the origin dot, the place pins with the selected place's
// name, and the scale bar.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "app/canvas/canvas.h"
#include "kavra_ui/widget/event_scope.h"

namespace maps {

namespace {

// Side, in pixels, of the square cells used to thin out place pins.
constexpr double kPinCell = 16.0;

}  // namespace

// The outline runs from the tip to one tangent point of the head circle, along the long arc in 32
// steps to the other tangent point, and back to the tip. With y pointing down, angle π/2 points
// from the head centre towards the tip, and a = acos(r/h) is the angle between that direction and
// each tangent point. For r = 8 and h = 22, a ≈ 1.20 rad and the arc sweeps ≈ 3.89 rad.
Path pin_path(Point tip, double r, double h) {
  const double cx = tip.x, cy = tip.y - h;
  // The clamp keeps acos defined when r is larger than h.
  const double a = std::acos(std::clamp(r / h, -1.0, 1.0));
  const double theta0 = std::numbers::pi / 2.0 - a;
  const double sweep = 2.0 * std::numbers::pi - 2.0 * a;
  const auto circle = [&](double theta) { return Point{cx + r * std::cos(theta), cy + r * std::sin(theta)}; };
  Path path;
  path.move_to(tip).line_to(circle(theta0));
  for (int i = 1; i <= 32; ++i) path.line_to(circle(theta0 - i * sweep / 32.0));
  path.line_to(tip).close();
  return path;
}

void draw_pin(Scene& scene, const Affine& transform, const MapPalette& palette, Colour colour, Point tip,
              bool selected) {
  // A selected pin gets a larger head set higher, a faint 17 px halo around the head, and a
  // thicker outline.
  const double r = selected ? 11.0 : 8.0;
  const double h = selected ? 30.0 : 22.0;
  // A flattened shadow ellipse sits under the tip.
  scene.fill(kavra_ui::scene::FillRule::NonZero, transform, Colour{0, 0, 0, 0.28f}, std::nullopt,
             kavra_ui::scene::Ellipse{tip, 0.62 * r, 0.24 * r});
  if (selected)
    fill_dot(scene, transform, {.centre = {tip.x, tip.y - h}, .radius = 17.0, .colour = colour.multiply_alpha(0.2f)});
  const Path path = pin_path(tip, r, h);
  // The light outline is stroked before the fill, so the fill covers its inner half and only the
  // outer half shows.
  stroke_shape_path(scene, transform, path, palette.marker_light, selected ? 3.0 : 2.4);
  fill_shape_path(scene, transform, path, colour);
  fill_dot(scene, transform, {.centre = {tip.x, tip.y - h}, .radius = 0.4 * r, .colour = palette.marker_light});
  fill_dot(scene, transform, {.centre = {tip.x, tip.y - h}, .radius = 0.2 * r, .colour = colour.multiply_alpha(0.9f)});
}

void draw_place_markers(Scene& scene, const Affine& transform, TextRenderer& text, const MapView& view,
                        const MapModel& model, const Theme& theme, const MapPalette& palette, Rect clip) {
  // This clip is popped at the end, after the selected place's label.
  push_clip(scene, transform, clip);
  if (model.origin) {
    // The origin dot is drawn first, so pins lie over it.
    const Point p = map_view_to_screen(view, *model.origin);
    if (kavra_ui::widget::contains(clip, p)) {
      fill_dot(scene, transform, {.centre = {p.x, p.y + 1.0}, .radius = 6.5, .colour = colour_from_rgba8(0, 0, 0, 60)});
      fill_dot(scene, transform, {.centre = p, .radius = 6.0, .colour = theme.background});
      stroke_ring(scene, transform, {.centre = p, .radius = 6.0, .width = 3.0, .colour = theme.accent});
      fill_dot(scene, transform, {.centre = p, .radius = 2.2, .colour = theme.accent});
    }
  }
  // One pin per cell of the view the width of a pin's head: a pin whose tip falls where one is
  // drawn already would hide under it, and many places in a small area (thousands saved in one
  // town) would spend the frame on pins nobody can tell apart.
  const auto cols = static_cast<std::size_t>(std::max(0.0, std::ceil(clip.width() / kPinCell)));
  const auto rows = static_cast<std::size_t>(std::max(0.0, std::ceil(clip.height() / kPinCell)));
  std::vector<bool> taken(cols * rows, false);
  for (const Place& place : model.places) {
    // The selected place is skipped here and drawn after the loop. It is therefore never thinned
    // out, and it lies over every other pin.
    if (model.selected && place.id == *model.selected) continue;
    const Point p = map_view_to_screen(view, place.pos);
    if (!kavra_ui::widget::contains(clip, p)) continue;
    // The min keeps the index inside the grid when a point sits on the far edge. For a clip 96 px
    // wide, cols = 6, and x − x0 = 96 gives column 6, which is clamped to 5.
    const auto col = std::min(cols - 1, static_cast<std::size_t>((p.x - clip.x0) / kPinCell));
    const auto row = std::min(rows - 1, static_cast<std::size_t>((p.y - clip.y0) / kPinCell));
    // The first place in model order claims the cell; later places in the same cell are not drawn.
    if (taken[row * cols + col]) continue;
    taken[row * cols + col] = true;
    draw_pin(scene, transform, palette, category_colour(theme, place.category), p, false);
  }
  if (const Place* selected = selected_place(model)) {
    const Point p = map_view_to_screen(view, selected->pos);
    if (kavra_ui::widget::contains(clip, p)) {
      draw_pin(scene, transform, palette, category_colour(theme, selected->category), p, true);
      // The label box is the text width plus 7 px of padding on each side. It is 22 px tall and
      // spans 34 to 56 px above the tip.
      const double w = text.measure(selected->name, 12.0f, std::nullopt, kavra_ui::text::weight::semibold).width + 14.0;
      const Rect box{p.x - w / 2.0, p.y - 56.0, p.x + w / 2.0, p.y - 34.0};
      // When the label would cross the clip's left or right side it is dropped rather than
      // shifted. Its vertical position is not checked.
      if (box.x0 >= clip.x0 && box.x1 <= clip.x1) {
        shadow_card(scene, transform, box, theme, 6.0);
        draw_text_weighted_at(scene, text, transform, selected->name, theme.ink, box.x0 + 7.0, box.y0 + 4.0, 12.0f,
                              kavra_ui::text::weight::semibold);
      }
    }
  }
  scene.pop_layer();
}

void draw_scale_bar(Scene& scene, const Affine& transform, TextRenderer& text, Rect map, const MapModel& model,
                    const Theme& theme, double right) {
  const ScaleBar bar = scale_bar(model.center, model.zoom, 110.0);
  // y is the bar's line. The backing box reaches 4 px above it and 14 px below it, so it holds the
  // end ticks and the label.
  const double y = map.y1 - 26.0;
  const double x0 = right - bar.length_px;
  fill_rounded_box(scene, transform, {x0 - 8.0, y - 4.0, right + 8.0, y + 14.0}, theme.background.multiply_alpha(0.7f),
                   4.0);
  stroke_segment(scene, transform, {.from = {x0, y}, .to = {right, y}, .width = 2.0, .colour = theme.ink});
  stroke_segment(scene, transform, {.from = {x0, y - 3.0}, .to = {x0, y + 3.0}, .width = 2.0, .colour = theme.ink});
  stroke_segment(scene, transform,
                 {.from = {right, y - 3.0}, .to = {right, y + 3.0}, .width = 2.0, .colour = theme.ink});
  // The label is centred between the bar's ends, just under the line.
  draw_text_centred(scene, text, transform, bar.label, theme.ink_muted, x0, right, y + 2.0, 10.0f);
}

}  // namespace maps
