#pragma once
// Plain geometry of the recorded scene: points, rectangles, colours and 2-D affine transforms.

#include <cmath>
#include <cstdint>

namespace kavra_ui::scene {

struct Point {
  double x = 0.0;
  double y = 0.0;

  bool operator==(const Point&) const = default;
};

// Axis-aligned rectangle by its corners; x0 <= x1 and y0 <= y1 when normalised.
struct Rect {
  double x0 = 0.0;
  double y0 = 0.0;
  double x1 = 0.0;
  double y1 = 0.0;

  double width() const { return x1 - x0; }
  double height() const { return y1 - y0; }
  bool operator==(const Rect&) const = default;
};

// Straight (not premultiplied) colour, each channel 0 … 1.
struct Color {
  float r = 0.0f;
  float g = 0.0f;
  float b = 0.0f;
  float a = 1.0f;

  static constexpr Color from_rgba8(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255) {
    constexpr float k = 1.0f / 255.0f;
    return {r * k, g * k, b * k, a * k};
  }
  // The same colour with its alpha multiplied by `factor`.
  constexpr Color multiply_alpha(float factor) const { return {r, g, b, a * factor}; }
  bool operator==(const Color&) const = default;
};

// x' = xx·x + xy·y + x0, y' = yx·x + yy·y + y0 (Cairo's matrix layout).
struct Affine {
  double xx = 1.0;
  double yx = 0.0;
  double xy = 0.0;
  double yy = 1.0;
  double x0 = 0.0;
  double y0 = 0.0;

  static constexpr Affine identity() { return {}; }
  static constexpr Affine translate(double dx, double dy) { return {1, 0, 0, 1, dx, dy}; }
  static constexpr Affine scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
  static constexpr Affine scale(double s) { return {s, 0, 0, s, 0, 0}; }
  static Affine rotate(double radians) {
    const double c = std::cos(radians), s = std::sin(radians);
    return {c, s, -s, c, 0, 0};
  }

  // Composition: (a * b) applies b first, then a.
  constexpr Affine operator*(const Affine& b) const {
    return {xx * b.xx + xy * b.yx, yx * b.xx + yy * b.yx,      xx * b.xy + xy * b.yy,
            yx * b.xy + yy * b.yy, xx * b.x0 + xy * b.y0 + x0, yx * b.x0 + yy * b.y0 + y0};
  }
  constexpr Point apply(Point p) const { return {xx * p.x + xy * p.y + x0, yx * p.x + yy * p.y + y0}; }
  // This transform after a translation by (dx, dy) in its own input space.
  constexpr Affine pre_translate(double dx, double dy) const { return *this * translate(dx, dy); }
  constexpr double determinant() const { return xx * yy - xy * yx; }
  bool is_finite() const {
    return std::isfinite(xx) && std::isfinite(yx) && std::isfinite(xy) && std::isfinite(yy) && std::isfinite(x0) &&
           std::isfinite(y0);
  }
  bool operator==(const Affine&) const = default;
};

}  // namespace kavra_ui::scene
