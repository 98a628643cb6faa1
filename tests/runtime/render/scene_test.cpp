#include <gtest/gtest.h>

#include "kavra_ui/scene/scene.h"

namespace {

using namespace kavra_ui::scene;

TEST(Scene, RecordsElementsInOrderWithTheirValues) {
  Scene scene;
  const Affine t = Affine::translate(10, 20) * Affine::scale(2);
  scene.push_layer(BlendMode{}, 0.5f, t, Rect{0, 0, 100, 50});
  scene.fill(FillRule::EvenOdd, t, Color{1, 0, 0, 1}, std::nullopt, Circle{{5, 5}, 3});
  scene.stroke(StrokeStyle::round(2.5), Affine::identity(), Color{0, 0, 1, 1}, std::nullopt,
               Line{{0, 0}, {10, 0}});
  scene.pop_layer();

  const auto& e = scene.elements();
  ASSERT_EQ(e.size(), 4u);
  const auto& layer = std::get<PushLayer>(e[0]);
  EXPECT_EQ(layer.alpha, 0.5f);
  EXPECT_EQ(layer.transform, t);
  EXPECT_EQ(std::get<Rect>(layer.clip), (Rect{0, 0, 100, 50}));
  const auto& fill = std::get<FillOp>(e[1]);
  EXPECT_EQ(fill.rule, FillRule::EvenOdd);
  EXPECT_EQ(std::get<Color>(fill.brush), (Color{1, 0, 0, 1}));
  EXPECT_EQ(std::get<Circle>(fill.shape).radius, 3.0);
  const auto& stroke = std::get<StrokeOp>(e[2]);
  EXPECT_EQ(stroke.style.width, 2.5);
  EXPECT_EQ(stroke.style.join, Join::Round);
  EXPECT_EQ(stroke.style.cap, Cap::Round);
  EXPECT_EQ(stroke.style.miter_limit, 4.0);
  EXPECT_TRUE(std::holds_alternative<PopLayer>(e[3]));

  scene.reset();
  EXPECT_TRUE(scene.empty());
}

TEST(Affine, ComposesRightToLeft) {
  const Affine t = Affine::translate(10, 0) * Affine::scale(2);
  EXPECT_EQ(t.apply({1, 1}), (Point{12, 2}));
  EXPECT_EQ(t.pre_translate(3, 0).apply({0, 0}), (Point{16, 0}));
  const Affine r = Affine::rotate(std::numbers::pi / 2);
  const Point p = r.apply({1, 0});
  EXPECT_NEAR(p.x, 0.0, 1e-12);
  EXPECT_NEAR(p.y, 1.0, 1e-12);
}

TEST(Path, PolylineAndBounds) {
  const std::vector<Point> pts{{0, 5}, {10, -2}, {4, 8}};
  const Path open = Path::polyline(pts, false);
  EXPECT_EQ(open.verbs(),
            (std::vector<Path::Verb>{Path::Verb::Move, Path::Verb::Line, Path::Verb::Line}));
  const Path closed = Path::polyline(pts, true);
  EXPECT_EQ(closed.verbs().back(), Path::Verb::Close);
  EXPECT_EQ(closed.control_bounds(), (Rect{0, -2, 10, 8}));
  EXPECT_FALSE(Path{}.control_bounds().has_value());
  EXPECT_TRUE(Path::polyline({}, true).empty());
}

TEST(ShapeBounds, NormalisesAndCoversEveryKind) {
  EXPECT_EQ(shape_bounds(Rect{10, 10, 0, 0}), (Rect{0, 0, 10, 10}));
  EXPECT_EQ(shape_bounds(Circle{{5, 5}, -2}), (Rect{3, 3, 7, 7}));
  EXPECT_EQ(shape_bounds(Ellipse{{0, 0}, 4, 1}), (Rect{-4, -1, 4, 1}));
  EXPECT_EQ(shape_bounds(Line{{3, 9}, {1, 2}}), (Rect{1, 2, 3, 9}));
}

}  // namespace
