/*
 * Tests the scene's recording model and the geometry types it uses. Each drawing call on a Scene
 * appends one variant element in call order. Scene equality is checked the way the window compares
 * one frame with the next: a parameterised suite draws a baseline Drawing and a copy with one
 * field changed, then expects them to differ. The last tests pin affine composition order,
 * polyline path building and per-shape bounds.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kavra_ui/scene/scene.h"
#include "kavra_ui/text/text_renderer.h"

namespace {

using namespace kavra_ui::scene;

// Each call adds exactly one element at the index matching its order, so e[0] through e[3] must
// hold PushLayer, FillOp, StrokeOp and PopLayer, with the values passed in.
TEST(Scene, RecordsElementsInOrderWithTheirValues) {
  Scene scene;
  const Affine t = Affine::translate(10, 20) * Affine::scale(2);
  scene.push_layer(BlendMode{}, 0.5f, t, Rect{0, 0, 100, 50});
  scene.fill(FillRule::EvenOdd, t, Color{1, 0, 0, 1}, std::nullopt, Circle{{5, 5}, 3});
  scene.stroke(StrokeStyle::round(2.5), Affine::identity(), Color{0, 0, 1, 1}, std::nullopt, Line{{0, 0}, {10, 0}});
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
  // round() sets the join and cap to Round and leaves the miter limit at 4.0, as checked here.
  EXPECT_EQ(stroke.style.miter_limit, 4.0);
  EXPECT_TRUE(std::holds_alternative<PopLayer>(e[3]));

  // reset discards every recorded element, so empty() holds afterwards.
  scene.reset();
  EXPECT_TRUE(scene.empty());
}

// The frame the window shows is compared with the next one: equal must mean the same pixels,
// and any change of what is drawn must make them unequal.
struct Drawing {
  // The defaults are the baseline drawing; each SceneChange below alters exactly one of these
  // fields.
  Rect clip{0, 0, 200, 100};
  Affine fill_at = Affine::translate(4, 4);
  Color fill{1, 0, 0, 1};
  std::vector<Point> line{{0, 0}, {10, 5}, {20, 0}};
  std::string label = "Marienplatz";
  Color ink{0, 0, 0, 1};
  bool extra = false;
};

void draw(Scene& scene, kavra_ui::text::TextRenderer& text, const Drawing& d) {
  scene.push_layer(BlendMode{}, 1.0f, Affine::identity(), d.clip);
  scene.fill(FillRule::NonZero, d.fill_at, d.fill, std::nullopt, RoundedRect{{0, 0, 50, 20}, 4});
  scene.stroke(StrokeStyle::round(2), Affine::identity(), Color{0, 0, 1, 1}, std::nullopt,
               Path::polyline(d.line, false));
  text.draw_text(scene, Affine::translate(8, 30), d.label, 14, d.ink);
  scene.pop_layer();
  // The extra pop_layer has no matching push, but it is still recorded, so the scene gains one
  // element.
  if (d.extra) scene.pop_layer();
}

// The name becomes the test's suffix through the generator lambda in the instantiation, so it may
// contain only letters, digits and underscores.
struct SceneChange {
  std::string name;
  std::function<void(Drawing&)> change;
};

class SceneEquality : public testing::TestWithParam<SceneChange> {};

// before and same come from the same defaults and one TextRenderer, so they must compare equal;
// after differs from before by a single changed field.
TEST_P(SceneEquality, AChangeOfWhatIsDrawnMakesScenesUnequal) {
  kavra_ui::text::TextRenderer text;
  Scene before, same, after;
  draw(before, text, {});
  draw(same, text, {});
  EXPECT_EQ(before, same);
  Drawing changed;
  GetParam().change(changed);
  draw(after, text, changed);
  EXPECT_NE(before, after);
}

INSTANTIATE_TEST_SUITE_P(Changes, SceneEquality,
                         testing::Values(SceneChange{"an_element_more", [](Drawing& d) { d.extra = true; }},
                                         SceneChange{"a_colour", [](Drawing& d) { d.fill.a = 0.5f; }},
                                         SceneChange{"a_transform",
                                                     [](Drawing& d) { d.fill_at = Affine::translate(4, 5); }},
                                         SceneChange{"a_point_of_a_path", [](Drawing& d) { d.line[1].y = 6; }},
                                         SceneChange{"a_clip", [](Drawing& d) { d.clip.y1 = 99; }},
                                         SceneChange{"a_text_colour", [](Drawing& d) { d.ink.r = 0.1f; }},
                                         SceneChange{"another_text", [](Drawing& d) { d.label = "Marienplatz!"; }}),
                         [](const auto& info) { return info.param.name; });

// Two renderers shape the text separately, so the two TextOps hold different run objects (checked
// by ASSERT_NE). Equality must therefore compare the run's text, style and layout, not its
// identity. A wrap width of 40 changes the layout, so that scene must differ.
TEST(SceneEquality, TextShapedApartFromTheSameTextAndStyleIsEqual) {
  kavra_ui::text::TextRenderer one, other;
  Scene a, b;
  one.draw_text(a, Affine::translate(8, 30), "Marienplatz", 14, Color{0, 0, 0, 1});
  other.draw_text(b, Affine::translate(8, 30), "Marienplatz", 14, Color{0, 0, 0, 1});
  ASSERT_NE(std::get<TextOp>(a.elements()[0]).text, std::get<TextOp>(b.elements()[0]).text) << "shaped twice";
  EXPECT_EQ(a, b);
  Scene wider;
  other.draw_text(wider, Affine::translate(8, 30), "Marienplatz", 14, Color{0, 0, 0, 1}, 40.0);
  EXPECT_NE(a, wider) << "a wrap width changes the layout";
}

// The right-hand factor is applied first: scale(2) maps (1,1) to (2,2), then translate(10,0) gives
// (12,2). pre_translate(3,0) moves the point before the existing transform, so 3 is scaled to 6
// and then shifted by 10, giving 16. A quarter turn maps (1,0) to (0,1).
TEST(Affine, ComposesRightToLeft) {
  const Affine t = Affine::translate(10, 0) * Affine::scale(2);
  EXPECT_EQ(t.apply({1, 1}), (Point{12, 2}));
  EXPECT_EQ(t.pre_translate(3, 0).apply({0, 0}), (Point{16, 0}));
  const Affine r = Affine::rotate(std::numbers::pi / 2);
  const Point p = r.apply({1, 0});
  EXPECT_NEAR(p.x, 0.0, 1e-12);
  EXPECT_NEAR(p.y, 1.0, 1e-12);
}

// An open polyline of three points gives Move, Line, Line, and closing it appends Close. The
// bounds of the control points span x 0..10 and y -2..8. An empty path has no bounds at all, and a
// polyline of no points stays empty even when closed.
TEST(Path, PolylineAndBounds) {
  const std::vector<Point> pts{{0, 5}, {10, -2}, {4, 8}};
  const Path open = Path::polyline(pts, false);
  EXPECT_EQ(open.verbs(), (std::vector<Path::Verb>{Path::Verb::Move, Path::Verb::Line, Path::Verb::Line}));
  const Path closed = Path::polyline(pts, true);
  EXPECT_EQ(closed.verbs().back(), Path::Verb::Close);
  EXPECT_EQ(closed.control_bounds(), (Rect{0, -2, 10, 8}));
  EXPECT_FALSE(Path{}.control_bounds().has_value());
  EXPECT_TRUE(Path::polyline({}, true).empty());
}

// Bounds are normalised: the swapped corners of the rect are reordered, and the radius -2 spans 5
// ± 2 just as 2 would. The ellipse spans its radii 4 and 1 about the centre, and the line's ends
// are sorted per axis.
TEST(ShapeBounds, NormalisesAndCoversEveryKind) {
  EXPECT_EQ(shape_bounds(Rect{10, 10, 0, 0}), (Rect{0, 0, 10, 10}));
  EXPECT_EQ(shape_bounds(Circle{{5, 5}, -2}), (Rect{3, 3, 7, 7}));
  EXPECT_EQ(shape_bounds(Ellipse{{0, 0}, 4, 1}), (Rect{-4, -1, 4, 1}));
  EXPECT_EQ(shape_bounds(Line{{3, 9}, {1, 2}}), (Rect{1, 2, 3, 9}));
}

}  // namespace
