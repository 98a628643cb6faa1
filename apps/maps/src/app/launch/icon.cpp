/*
 * Paints the app icon as vector shapes on a 128-unit grid scaled to the requested size. Shapes are
 * drawn back to front: the rounded background tile, a three-panel folded map, a stroked road, then
 * a pin with a white dot. Every shape uses the same scale transform, so each later fill covers
 * what lies under it.
 */
#include "app/launch/icon.h"

#include <array>

namespace maps::app {

namespace {

namespace scene = kavra_ui::scene;
using scene::Color;
using scene::Point;

// The picture is drawn on a 128-unit grid, as in the SVG file.
constexpr double kGrid = 128.0;

// The `true` argument closes the outline, so the last point joins the first.
void fill_polygon(scene::Scene& out, const scene::Affine& t, Color color, std::span<const Point> points) {
  out.fill(scene::FillRule::NonZero, t, color, std::nullopt, scene::Path::polyline(points, true));
}

}  // namespace

void paint_app_icon(scene::Scene& out, double size) {
  // At size 64 the factor is 0.5, so the pin's centre (64, 50) lands at (32, 25).
  const auto t = scene::Affine::scale(size / kGrid);
  const auto paper = Color::from_rgba8(0xf2, 0xef, 0xe6, 0xff);
  const auto fold = Color::from_rgba8(0xd8, 0xd2, 0xbf, 0xff);
  const auto pin = Color::from_rgba8(0xd9, 0x46, 0x3b, 0xff);
  out.fill(scene::FillRule::NonZero, t, Color::from_rgba8(0x2e, 0x7d, 0x5b, 0xff), std::nullopt,
           scene::RoundedRect{{8, 8, 120, 120}, 24});
  fill_polygon(out, t, paper, std::array<Point, 4>{{{28, 36}, {52, 28}, {52, 96}, {28, 104}}});
  fill_polygon(out, t, fold, std::array<Point, 4>{{{52, 28}, {76, 36}, {76, 104}, {52, 96}}});
  fill_polygon(out, t, paper, std::array<Point, 4>{{{76, 36}, {100, 28}, {100, 96}, {76, 104}}});
  const std::array<Point, 4> road{{{32, 88}, {54, 70}, {72, 80}, {96, 56}}};
  out.stroke(scene::StrokeStyle::round(6), t, Color::from_rgba8(0xf0, 0xa0, 0x20, 0xff), std::nullopt,
             scene::Path::polyline(road, false));
  out.fill(scene::FillRule::NonZero, t, pin, std::nullopt, scene::Circle{{64, 50}, 14});
  // The pin's point. Its base corners lie 14 units from (64, 50), on the head circle's edge, so
  // the triangle meets the round head.
  fill_polygon(out, t, pin, std::array<Point, 3>{{{64, 84}, {51.88, 57}, {76.12, 57}}});
  out.fill(scene::FillRule::NonZero, t, Color::from_rgba8(0xff, 0xff, 0xff, 0xff), std::nullopt,
           scene::Circle{{64, 50}, 5});
}

}  // namespace maps::app
