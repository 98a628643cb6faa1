#pragma once
// The toolkit's surface styles: cards, their edges, separators, soft shadows and the drag
// grip of floating surfaces.

#include "kavra_ui/scene/scene.h"
#include "kavra_ui/theme/theme.h"

namespace kavra_ui::surface {

using scene::Affine;
using scene::Color;
using scene::Rect;
using scene::Scene;

// A card: the theme's surface filled with the corner radius, edged with `edge_on`.
void card(Scene& scene, const Affine& transform, Rect rect, const theme::Theme& theme, double radius);
// The outline a 1-pixel edge is stroked along: the rectangle inset by half a pixel so the
// edge lies inside it.
scene::RoundedRect edge_outline(Rect rect, double radius);
// The colour of an edge drawn on `surface`.
Color edge_on(Color surface);
// A horizontal hairline from x0 + inset to x1 - inset whose top is y.
void separator(Scene& scene, const Affine& transform, const theme::Theme& theme, double x0, double x1, double y,
               double inset);
// A soft shadow of the rounded rectangle, moved down by `offset` and spread over `blur`
// pixels, at most `alpha` dark.
void soft_outline(Scene& scene, const Affine& transform, Rect rect, double radius, double offset, double blur,
                  float alpha);
// Two columns of three dots centred in `rect`: the handle by which a surface is dragged.
void floating_drag_grip(Scene& scene, const Affine& transform, Rect rect, Color colour);

}  // namespace kavra_ui::surface
