/*
 * Paints a push button from its plain fields. ButtonFace::colors picks fill, outline and label
 * colours by style and hover; paint normalises the rectangle, applies the whole-button alpha to
 * all three colours, then draws the face, its outline and the centred label.
 */
#include "kavra_ui/widget/button.h"

#include <algorithm>
#include <cmath>

#include "kavra_ui/surface/surface.h"
#include "kavra_ui/text/text_metrics.h"

namespace kavra_ui::widget::button {

namespace {

// Blends every channel, alpha included: t 0 gives a, 1 gives b.
scene::Color mix(scene::Color a, scene::Color b, float t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

}  // namespace

FaceColors ButtonFace::colors(const theme::Theme& theme, std::uint8_t style, bool hovered) {
  FaceColors face;
  switch (style) {
    case style_main:
      face.fill = theme.accent;
      face.fg = theme::Colors::ink_on(theme.accent);
      face.outline = theme.accent;
      break;
    case style_destructive:
      // The destructive fill is the surface moved 14 % toward the danger colour.
      face.fill = mix(theme.surface, theme.danger, 0.14f);
      face.fg = theme.danger;
      face.outline = theme.danger.multiply_alpha(0.55f);
      break;
    default:
      face.fill = theme.surface;
      face.fg = theme.ink;
      face.outline = surface::edge_on(theme.surface);
      break;
  }
  // Hover moves the fill 10 % toward the label colour, whatever the style.
  if (hovered) face.fill = mix(face.fill, face.fg, 0.10f);
  return face;
}

void Button::paint(scene::Scene& scene, const scene::Affine& transform, text::TextRenderer& text,
                   const theme::Theme& theme) const {
  // Corners given in either order become a proper rectangle.
  const scene::Rect r{std::min(rect.x0, rect.x1), std::min(rect.y0, rect.y1), std::max(rect.x0, rect.x1),
                      std::max(rect.y0, rect.y1)};
  const double cap = std::min(r.width(), r.height()) / 2.0;
  // Negative radii count by their size and are capped at half the shorter side: 100 × 40 with
  // radius 30 draws 20.
  const double rad = std::min(std::abs(radius.value_or(cap)), cap);
  auto face = ButtonFace::colors(theme, style, hovered);
  const float a = alpha / 255.0f;
  face.fill = face.fill.multiply_alpha(a);
  face.outline = face.outline.multiply_alpha(a);
  face.fg = face.fg.multiply_alpha(a);
  scene.fill(scene::FillRule::NonZero, transform, face.fill, std::nullopt, scene::RoundedRect{r, rad});
  scene.stroke(scene::StrokeStyle::round(1.0), transform, face.outline, std::nullopt, surface::edge_outline(r, rad));
  if (label.empty()) return;
  // Wrapping leaves 4 px on each side of the face.
  const std::optional<double> wrap = label_lines > 1 ? std::optional<double>(r.width() - 8.0) : std::nullopt;
  const auto extent = text.measure(label, label_size, wrap, text::weight::semibold);
  // Centring counts at most label_lines lines: three wrapped lines of 17 px with label_lines 2
  // centre a 34 px block, and the third hangs below.
  const double shown_h = std::min<double>(extent.height, text_metrics::line_height_px(label_size, text.text_scale()) *
                                                             std::max<std::uint8_t>(label_lines, 1));
  // Centred on the measured width, so a label wider than the face overflows equally on both sides.
  const double x = r.x0 + (r.width() - extent.width) / 2.0;
  const double y = r.y0 + (r.height() - shown_h) / 2.0;
  text.draw_text_weighted(scene, transform.pre_translate(x, y), label, label_size, face.fg, text::weight::semibold,
                          wrap);
}

}  // namespace kavra_ui::widget::button
