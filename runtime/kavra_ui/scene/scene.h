#pragma once
// The recorded 2-D scene: painters append layers, fills, strokes and text runs; a renderer
// replays them in order. Nothing is rasterised while painting, so tests read back exactly
// what was drawn with `elements()`.

#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "kavra_ui/image/image.h"
#include "kavra_ui/scene/geometry.h"
#include "kavra_ui/scene/path.h"
#include "kavra_ui/scene/shaped_text.h"

namespace kavra_ui::scene {

// Rectangle with one corner radius for all four corners.
struct RoundedRect {
  Rect rect;
  double radius = 0.0;

  bool operator==(const RoundedRect&) const = default;
};

struct Circle {
  Point centre;
  double radius = 0.0;

  bool operator==(const Circle&) const = default;
};

struct Ellipse {
  Point centre;
  double rx = 0.0;
  double ry = 0.0;

  bool operator==(const Ellipse&) const = default;
};

struct Line {
  Point p0;
  Point p1;

  bool operator==(const Line&) const = default;
};

using Shape = std::variant<Rect, RoundedRect, Circle, Ellipse, Line, Path>;

// Bounds of the shape's geometry in its own coordinates (before any transform or stroke);
// none for a path without points.
std::optional<Rect> shape_bounds(const Shape& shape);

enum class FillRule { NonZero, EvenOdd };
enum class Join { Miter, Round, Bevel };
enum class Cap { Butt, Round, Square };

struct StrokeStyle {
  double width = 1.0;
  Join join = Join::Round;
  Cap cap = Cap::Round;
  double miter_limit = 4.0;
  std::vector<double> dashes;  // on, off, … lengths; empty for a solid line
  double dash_offset = 0.0;

  // The application's one stroke: round joins and caps, miter limit 4.
  static StrokeStyle round(double width) {
    StrokeStyle style;
    style.width = width;
    return style;
  }
  bool operator==(const StrokeStyle&) const = default;
};

enum class Extend { Pad, Repeat, Reflect };
enum class ImageQuality { Low, Medium, High };  // nearest, bilinear, best

struct ImageBrush {
  Image image;
  Extend extend = Extend::Pad;
  ImageQuality quality = ImageQuality::Medium;
  float alpha = 1.0f;

  bool operator==(const ImageBrush&) const = default;
};

using Brush = std::variant<Color, ImageBrush>;

enum class Mix { Normal, Multiply, Screen, Darken, Lighten };
enum class Compose { SrcOver, Copy };

struct BlendMode {
  Mix mix = Mix::Normal;
  Compose compose = Compose::SrcOver;

  bool operator==(const BlendMode&) const = default;
};

struct PushLayer {
  BlendMode blend;
  float alpha = 1.0f;
  Affine transform;
  Shape clip;

  bool operator==(const PushLayer&) const = default;
};

struct PopLayer {
  bool operator==(const PopLayer&) const = default;
};

struct FillOp {
  FillRule rule = FillRule::NonZero;
  Affine transform;
  Brush brush;
  // Maps brush space (image pixels) into the shape's space; none is the identity.
  std::optional<Affine> brush_transform;
  Shape shape;

  bool operator==(const FillOp&) const = default;
};

struct StrokeOp {
  StrokeStyle style;
  Affine transform;
  Brush brush;
  std::optional<Affine> brush_transform;
  Shape shape;

  bool operator==(const StrokeOp&) const = default;
};

// A laid-out text whose line's top-left corner is the transform's origin.
struct TextOp {
  Affine transform;
  Color color;
  std::shared_ptr<const ShapedText> text;

  // Equal also for two runs shaped apart from the same text in the same style: they draw
  // the same glyphs.
  bool operator==(const TextOp& other) const;
};

using Element = std::variant<PushLayer, PopLayer, FillOp, StrokeOp, TextOp>;

class Scene {
 public:
  void push_layer(BlendMode blend, float alpha, const Affine& transform, Shape clip);
  void pop_layer();
  void fill(FillRule rule, const Affine& transform, Brush brush, std::optional<Affine> brush_transform, Shape shape);
  void stroke(const StrokeStyle& style, const Affine& transform, Brush brush, std::optional<Affine> brush_transform,
              Shape shape);
  void draw_text(const Affine& transform, Color color, std::shared_ptr<const ShapedText> text);

  const std::vector<Element>& elements() const { return elements_; }
  bool empty() const { return elements_.empty(); }
  // Forgets everything appended, keeping the storage for the next frame.
  void reset() { elements_.clear(); }

  // Equal scenes draw the same pixels.
  bool operator==(const Scene&) const = default;

 private:
  std::vector<Element> elements_;
};

}  // namespace kavra_ui::scene
