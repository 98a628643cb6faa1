/*
 * Appends each painting call to the scene's element list as one variant value, keeping call order
 * for replay. Untransformed shape bounds are computed by visiting the shape variant with one
 * overload per kind.
 */
#include "kavra_ui/scene/scene.h"

#include <algorithm>

namespace kavra_ui::scene {

namespace {

// Swaps reversed corners so that x0 <= x1 and y0 <= y1. For example, (5, 0, 1, 2) becomes (1, 0,
// 5, 2).
Rect normalised(Rect r) {
  if (r.x1 < r.x0) std::swap(r.x0, r.x1);
  if (r.y1 < r.y0) std::swap(r.y0, r.y1);
  return r;
}

struct BoundsOf {
  std::optional<Rect> operator()(const Rect& r) const { return normalised(r); }
  std::optional<Rect> operator()(const RoundedRect& r) const { return normalised(r.rect); }
  std::optional<Rect> operator()(const Circle& c) const {
    // A negative radius bounds the same as its magnitude.
    const double r = std::abs(c.radius);
    return Rect{c.centre.x - r, c.centre.y - r, c.centre.x + r, c.centre.y + r};
  }
  std::optional<Rect> operator()(const Ellipse& e) const {
    const double rx = std::abs(e.rx), ry = std::abs(e.ry);
    return Rect{e.centre.x - rx, e.centre.y - ry, e.centre.x + rx, e.centre.y + ry};
  }
  std::optional<Rect> operator()(const Line& l) const { return normalised(Rect{l.p0.x, l.p0.y, l.p1.x, l.p1.y}); }
  // Control points are included, so a curve may get a box larger than its ink. The result is none
  // for a path without points.
  std::optional<Rect> operator()(const Path& p) const { return p.control_bounds(); }
};

}  // namespace

std::optional<Rect> shape_bounds(const Shape& shape) { return std::visit(BoundsOf{}, shape); }

bool TextOp::operator==(const TextOp& other) const {
  if (transform != other.transform || color != other.color) return false;
  // The same pointer, including both null, is equal without comparing contents.
  if (text == other.text) return true;
  // One null and one non-null run compare unequal. Otherwise only the source text and style are
  // compared, never the layouts themselves.
  return text && other.text && text->text() == other.text->text() && text->style() == other.text->style();
}

void Scene::push_layer(BlendMode blend, float alpha, const Affine& transform, Shape clip) {
  elements_.emplace_back(PushLayer{blend, alpha, transform, std::move(clip)});
}

void Scene::pop_layer() { elements_.emplace_back(PopLayer{}); }

void Scene::fill(FillRule rule, const Affine& transform, Brush brush, std::optional<Affine> brush_transform,
                 Shape shape) {
  elements_.emplace_back(FillOp{rule, transform, std::move(brush), brush_transform, std::move(shape)});
}

void Scene::stroke(const StrokeStyle& style, const Affine& transform, Brush brush,
                   std::optional<Affine> brush_transform, Shape shape) {
  elements_.emplace_back(StrokeOp{style, transform, std::move(brush), brush_transform, std::move(shape)});
}

void Scene::draw_text(const Affine& transform, Color color, std::shared_ptr<const ShapedText> text) {
  elements_.emplace_back(TextOp{transform, color, std::move(text)});
}

}  // namespace kavra_ui::scene
