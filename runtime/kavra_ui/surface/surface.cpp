/*
 * Emits the toolkit's surface decorations as scene fills and strokes in the given transform's
 * space, with colours from the theme. Cards fill a rounded rectangle and stroke its edge_outline
 * in edge_on. The soft shadow stands in for a blur by stacking kBlurSteps translucent rounded
 * boxes of shrinking size.
 */
#include "kavra_ui/surface/surface.h"

#include <algorithm>
#include <cmath>

namespace kavra_ui::surface {

namespace {

// Steps of the stacked fills that stand in for a blur.
constexpr int kBlurSteps = 4;

void fill(Scene& scene, const Affine& transform, Color colour, scene::Shape shape) {
  scene.fill(scene::FillRule::NonZero, transform, colour, std::nullopt, std::move(shape));
}

}  // namespace

void card(Scene& scene, const Affine& transform, Rect rect, const theme::Theme& theme, double radius) {
  fill(scene, transform, theme.surface, scene::RoundedRect{rect, radius});
  scene.stroke(scene::StrokeStyle::round(1.0), transform, edge_on(theme.surface), std::nullopt,
               edge_outline(rect, radius));
}

scene::RoundedRect edge_outline(Rect rect, double radius) {
  if (rect.x1 < rect.x0) std::swap(rect.x0, rect.x1);
  if (rect.y1 < rect.y0) std::swap(rect.y0, rect.y1);
  // The inset is capped at half of each side, so a rectangle under a pixel wide collapses to a
  // line instead of turning inside out. For example, width 0.6 gives inset 0.3.
  const double inset = std::min({0.5, rect.width() / 2, rect.height() / 2});
  // The radius shrinks by the inset so the outline's corners stay concentric with the fill's, and
  // it never goes below zero.
  return {{rect.x0 + inset, rect.y0 + inset, rect.x1 - inset, rect.y1 - inset},
          std::max(std::abs(radius) - inset, 0.0)};
}

Color edge_on(Color surface) { return theme::Colors::hairline_on(surface, 44); }

void separator(Scene& scene, const Affine& transform, const theme::Theme& theme, double x0, double x1, double y,
               double inset) {
  // Nothing is drawn when the two insets meet or cross.
  if (x1 - x0 <= 2 * inset) return;
  fill(scene, transform, theme::Colors::hairline_on(theme.surface, 36), Rect{x0 + inset, y, x1 - inset, y + 1.0});
}

void soft_outline(Scene& scene, const Affine& transform, Rect rect, double radius, double offset, double blur,
                  float alpha) {
  // Stacked rounded boxes, widest first, each adding an equal share of the darkness: the
  // middle ends up `alpha` dark and the edge fades out over `blur` pixels.
  const double spread = std::max(blur, 0.0);
  // Each layer covers `share`, so the four together reach alpha. For example, alpha 0.5 gives a
  // share of about 0.159, and 1 - 0.841^4 ≈ 0.5.
  const float share = 1.0f - std::pow(1.0f - std::clamp(alpha, 0.0f, 1.0f), 1.0f / kBlurSteps);
  for (int i = 0; i < kBlurSteps; ++i) {
    // With blur 8 the boxes grow by 4, 2, 0 and -2. The shadow therefore reaches blur/2 beyond the
    // rectangle, and all four boxes overlap only inside it.
    const double grow = spread * (kBlurSteps - i) / kBlurSteps - spread / 2;
    fill(scene, transform, Color{0, 0, 0, share},
         scene::RoundedRect{{rect.x0 - grow, rect.y0 - grow + offset, rect.x1 + grow, rect.y1 + grow + offset},
                            std::max(radius + grow, 0.0)});
  }
}

void floating_drag_grip(Scene& scene, const Affine& transform, Rect rect, Color colour) {
  constexpr double kGap = 5.0, kDot = 1.4;
  const double cx = (rect.x0 + rect.x1) / 2, cy = (rect.y0 + rect.y1) / 2;
  for (int col = 0; col < 2; ++col) {
    for (int row = -1; row <= 1; ++row) {
      // Dot centres sit at cx ± 2.5 and at cy - 5, cy and cy + 5.
      fill(scene, transform, colour, scene::Circle{{cx + (col - 0.5) * kGap, cy + row * kGap}, kDot});
    }
  }
}

}  // namespace kavra_ui::surface
