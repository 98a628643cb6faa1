#pragma once
// What the side panel and the directions panel paint with: the frame's drawing context, the
// map palette, and the content rectangle outside which nothing they record can be pressed.

#include <cstdint>
#include <string_view>

#include "app/object/maps_app.h"
#include "app/paint/primitives.h"

namespace maps::app {

struct PanelPainter {
  MapsApp& app;
  kavra_ui::app::DrawContext& ctx;
  const MapPalette& palette;
  Rect clip;

  const Theme& theme() const { return ctx.theme; }
  // The toolkit's line height of `size` at the application's text scale.
  double line(float size) const;
  // The toolkit's height of a one-line element authored `base` high.
  double authored(double base) const;
  double measure(std::string_view text, float size) const;
  void text(std::string_view text, Colour colour, double x, double y, float size,
            std::uint32_t weight = kavra_ui::text::weight::regular) const;
  // The top of a `size` line centred in a box of that top and height.
  double centred_top(double top, double height, float size) const;
  // Records the command over the part of `rect` that the clip shows; a rectangle scrolled out
  // of view records nothing, so it cannot take presses meant for what lies over it.
  void record(Rect rect, PanelCommand command) const;
  // A toolkit button; the tooltip is its accessible label.
  void paint_button(Rect rect, std::string_view label, float size, std::string_view accessible_label) const;
  // A toolkit button with its command.
  void button(Rect rect, std::string_view label, float size, std::string_view accessible_label,
              PanelCommand command) const;
};

// The directions and transit panel below the side panel's header, from `top` down; answers the
// y below what it painted.
double draw_directions_panel(const PanelPainter& painter, Rect content, double top);

}  // namespace maps::app
