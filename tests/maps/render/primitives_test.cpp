/*
 * Exercises the paint helpers that append fill, stroke and text operations to a Scene, covering
 * rounded-rectangle rules, stroke styles, shadows, composite cards and text placement with
 * ellipsizing. Each test starts from an empty Scene, calls helpers in a fixed order and reads the
 * operations back by index, so call order decides which index holds which operation. Text tests
 * measure with the same TextRenderer the draw helpers use.
 */
#include <gtest/gtest.h>

#include "app/paint/primitives.h"
#include "kavra_ui/surface/surface.h"
#include "kavra_ui/text/text_metrics.h"

namespace {

using namespace maps;
using kavra_ui::scene::FillOp;
using kavra_ui::scene::RoundedRect;
using kavra_ui::scene::StrokeOp;
using kavra_ui::scene::TextOp;

constexpr Colour kInk{0.1f, 0.2f, 0.3f, 1};
// Differs from identity so the tests can show that helpers store the transform as given rather
// than applying it to the shape: a radius of 2.5 stays 2.5.
const Affine kT = Affine::translate(3, 4) * Affine::scale(2);

// Throws on a mismatch, at() when the scene is too short and std::get when element i is another
// operation type, so an unexpected order fails the test.
template <typename T>
const T& element(const Scene& s, std::size_t i) {
  return std::get<T>(s.elements().at(i));
}

struct RadiusCase {
  Rect rect;
  double radius;
  RoundedRect expected;
};

class RoundedRectRule : public testing::TestWithParam<RadiusCase> {};

TEST_P(RoundedRectRule, NormalisesAndCapsTheRadius) {
  const auto& c = GetParam();
  EXPECT_EQ(rounded_rect_from_rect(c.rect, c.radius), c.expected);
}

// Worked cases: a 5-wide box caps 16 at half its shorter side, 2.5; -6 becomes 6; the reversed
// {50, 30, 10, 0} is reordered to {10, 0, 50, 30} and keeps 8, which is under half of 30; a
// zero-width rect gets radius 0.
INSTANTIATE_TEST_SUITE_P(Cases, RoundedRectRule,
                         testing::Values(RadiusCase{{0, 0, 5, 100}, 16, {{0, 0, 5, 100}, 2.5}},
                                         RadiusCase{{0, 0, 40, 40}, -6, {{0, 0, 40, 40}, 6}},
                                         RadiusCase{{50, 30, 10, 0}, 8, {{10, 0, 50, 30}, 8}},
                                         RadiusCase{{0, 0, 0, 10}, 4, {{0, 0, 0, 10}, 0}}));

// Fill and stroke use the same radius rule, so 16 and -16 on a 5-wide box both record 2.5.
TEST(Shapes, BoxesRecordTheCappedRadiusUnderTheTransform) {
  Scene s;
  fill_rounded_box(s, kT, {0, 0, 5, 100}, kInk, 16);
  stroke_rounded_box(s, kT, {0, 0, 5, 100}, kInk, -16, 1.5);
  fill_solid_rect(s, kT, {1, 2, 3, 4}, kInk);
  const auto& f = element<FillOp>(s, 0);
  EXPECT_EQ(std::get<RoundedRect>(f.shape).radius, 2.5);
  EXPECT_EQ(f.transform, kT);
  EXPECT_EQ(f.rule, kavra_ui::scene::FillRule::NonZero);
  EXPECT_FALSE(f.brush_transform.has_value());
  EXPECT_EQ(std::get<RoundedRect>(element<StrokeOp>(s, 1).shape).radius, 2.5);
  EXPECT_EQ(std::get<Rect>(element<FillOp>(s, 2).shape), (Rect{1, 2, 3, 4}));
}

// Each helper gets a different width, from 1.5 to 4, so the width check also identifies which
// helper wrote each index.
TEST(Shapes, EveryStrokeIsRoundJoinedAndCappedWithMiterLimitFour) {
  Scene s;
  const std::vector<Point> pts{{0, 0}, {10, 0}, {10, 10}};
  stroke_rounded_box(s, kT, {0, 0, 10, 10}, kInk, 2, 1.5);
  stroke_ring(s, kT, {.centre = {5, 5}, .radius = 3, .width = 2, .colour = kInk});
  stroke_segment(s, kT, {.from = {0, 0}, .to = {9, 9}, .width = 2.5, .colour = kInk});
  stroke_polyline(s, kT, pts, kInk, 3);
  stroke_shape_path(s, kT, Path::polyline(pts, true), kInk, 4);
  ASSERT_EQ(s.elements().size(), 5u);
  const std::vector<double> widths{1.5, 2, 2.5, 3, 4};
  for (std::size_t i = 0; i < 5; ++i) {
    const auto& style = element<StrokeOp>(s, i).style;
    EXPECT_EQ(style.width, widths[i]);
    EXPECT_EQ(style.join, kavra_ui::scene::Join::Round);
    EXPECT_EQ(style.cap, kavra_ui::scene::Cap::Round);
    EXPECT_EQ(style.miter_limit, 4.0);
    EXPECT_TRUE(style.dashes.empty());
  }
}

// Degenerate input records nothing: two polygon points, one polyline point or an empty span leave
// the scene empty. A valid polygon keeps its points and ends with Close, while a polyline stays
// open.
TEST(Shapes, PolygonsUnderThreeAndPolylinesUnderTwoPointsDrawNothing) {
  Scene s;
  const std::vector<Point> pts{{0, 0}, {10, 0}, {5, 8}};
  fill_polygon(s, kT, std::span(pts).first(2), kInk);
  stroke_polyline(s, kT, std::span(pts).first(1), kInk, 2);
  fill_polygon(s, kT, {}, kInk);
  EXPECT_TRUE(s.empty());
  fill_polygon(s, kT, pts, kInk);
  stroke_polyline(s, kT, std::span(pts).first(2), kInk, 2);
  ASSERT_EQ(s.elements().size(), 2u);
  const auto& polygon = std::get<Path>(element<FillOp>(s, 0).shape);
  EXPECT_EQ(polygon.points(), pts);
  EXPECT_EQ(polygon.verbs().back(), Path::Verb::Close);
  EXPECT_NE(std::get<Path>(element<StrokeOp>(s, 1).shape).verbs().back(), Path::Verb::Close);
}

// For {10, 10, 50, 40} with radius 12, the rect grows 1 on each side and moves down 4, giving {9,
// 13, 51, 45}, and the radius becomes 13. The 20-tall box gives a 22-tall shadow, so 13 is capped
// at 11.
TEST(Cards, ShadowSitsBelowAndWider) {
  Scene s;
  drop_shadow(s, kT, {10, 10, 50, 40}, 12);
  drop_shadow(s, kT, {10, 10, 50, 30}, 12);
  const auto& f = element<FillOp>(s, 0);
  EXPECT_EQ(std::get<RoundedRect>(f.shape), (RoundedRect{{9, 13, 51, 45}, 13}));
  EXPECT_EQ(std::get<RoundedRect>(element<FillOp>(s, 1).shape).radius, 11.0) << "capped";
  EXPECT_EQ(std::get<Colour>(f.brush), (colour_from_rgba8(0, 0, 0, 46)));
}

// shadow_card records shadow, body and edge. raised_box records a shadow, then its fill colour,
// then a stroke in the border colour. hairline_card has no shadow, only a tinted fill and a
// 1-pixel edge from edge_outline.
TEST(Cards, CompositeCardsDrawTheirPartsInOrder) {
  const Theme theme = Theme::light();
  const Rect r{10, 10, 50, 30};
  Scene s;
  shadow_card(s, kT, r, theme, 8);
  ASSERT_EQ(s.elements().size(), 3u);  // shadow, card body, card edge
  EXPECT_EQ(std::get<Colour>(element<FillOp>(s, 1).brush), theme.surface);

  Scene raised;
  raised_box(raised, kT, r, Colour{1, 0, 0, 1}, Colour{0, 0, 1, 1}, 8, 2);
  ASSERT_EQ(raised.elements().size(), 3u);
  EXPECT_EQ(std::get<Colour>(element<FillOp>(raised, 1).brush), (Colour{1, 0, 0, 1}));
  EXPECT_EQ(element<StrokeOp>(raised, 2).style.width, 2.0);
  EXPECT_EQ(std::get<Colour>(element<StrokeOp>(raised, 2).brush), (Colour{0, 0, 1, 1}));

  Scene hairline;
  hairline_card(hairline, kT, r, theme, 8);
  ASSERT_EQ(hairline.elements().size(), 2u);
  EXPECT_EQ(std::get<Colour>(element<FillOp>(hairline, 0).brush),
            kavra_ui::theme::Colors::hairline_on(theme.surface, 40));
  const auto& edge = element<StrokeOp>(hairline, 1);
  EXPECT_EQ(edge.style.width, 1.0);
  EXPECT_EQ(std::get<RoundedRect>(edge.shape), kavra_ui::surface::edge_outline(r, 8));
  EXPECT_EQ(std::get<Colour>(edge.brush), kavra_ui::surface::edge_on(theme.surface));
}

class TextPlacement : public testing::Test {
 protected:
  TextRenderer renderer;
  Scene scene;
};

// With measured width w, right alignment puts the left edge at 200 - w, and centring between x 100
// and 300 puts it at 100 + (200 - w) / 2. The weighted call puts kT before the translation and
// stores weight 2.
TEST_F(TextPlacement, LeftRightAndCentredUnderTheTransform) {
  const double w = measure_text(renderer, "Marienplatz", 13);
  draw_text_at(scene, renderer, Affine::identity(), "Marienplatz", kInk, 20, 30, 13);
  draw_text_right(scene, renderer, Affine::identity(), "Marienplatz", kInk, 200, 30, 13);
  draw_text_centred(scene, renderer, Affine::identity(), "Marienplatz", kInk, 100, 300, 30, 13);
  draw_text_weighted_at(scene, renderer, kT, "Marienplatz", kInk, 20, 30, 13, 2);
  EXPECT_EQ(element<TextOp>(scene, 0).transform, Affine::translate(20, 30));
  EXPECT_DOUBLE_EQ(element<TextOp>(scene, 1).transform.x0, 200 - w);
  EXPECT_DOUBLE_EQ(element<TextOp>(scene, 2).transform.x0, 100 + (200 - w) / 2);
  EXPECT_EQ(element<TextOp>(scene, 3).transform, kT * Affine::translate(20, 30));
  EXPECT_EQ(element<TextOp>(scene, 3).text->style().weight, 2u);
  EXPECT_EQ(element<TextOp>(scene, 0).color, kInk);
}

// The shown text equals ellipsize at the 60-pixel limit, but the recorded layout width is 61.
TEST_F(TextPlacement, FittedTextIsShortenedAndLaidOutOnePixelWider) {
  draw_text_fitted(scene, renderer, Affine::identity(), "A rather long street name", kInk, 5, 6, 12, 60);
  const auto& op = element<TextOp>(scene, 0);
  EXPECT_EQ(op.text->text(), ellipsize(renderer, "A rather long street name", 12, 60));
  EXPECT_EQ(op.text->style().width, 61.0);
  EXPECT_EQ(op.transform, Affine::translate(5, 6));
}

struct EllipsizeCase {
  const char* text;
  double max_chars;  // the maximum width in widths of "M"
};

class Ellipsize : public TextPlacement, public testing::WithParamInterface<EllipsizeCase> {};

// Text that fits comes back unchanged. Otherwise the result is an input prefix plus "…" that fits
// within max, and one more whole character before the "…" would not fit.
TEST_P(Ellipsize, KeepsTheLongestPrefixThatFitsWithTheEllipsis) {
  const auto& c = GetParam();
  const float size = 13;
  const double max = c.max_chars * measure_text(renderer, "M", size);
  const std::string text = c.text;
  const std::string out = ellipsize(renderer, text, size, max);
  if (measure_text(renderer, text, size) <= max) {
    EXPECT_EQ(out, text);
    return;
  }
  ASSERT_TRUE(out.ends_with("…"));
  const std::string kept = out.substr(0, out.size() - std::string("…").size());
  EXPECT_TRUE(text.starts_with(kept));
  // With no prefix kept, the ellipsis alone may exceed max (the 0.1 case), so its width is not
  // checked.
  if (!kept.empty()) {
    EXPECT_LE(measure_text(renderer, out, size), max);
  }
  // One more character would not have fitted.
  const std::size_t next = kept.size();
  std::size_t n = 1;
  while (next + n < text.size() && (static_cast<unsigned char>(text[next + n]) & 0xC0) == 0x80) ++n;
  EXPECT_GT(measure_text(renderer, kept + text.substr(next, n) + "…", size), max);
}

INSTANTIATE_TEST_SUITE_P(Cases, Ellipsize,
                         testing::Values(EllipsizeCase{"Odeonsplatz", 20},  // fits
                                         EllipsizeCase{"Odeonsplatz", 6},
                                         EllipsizeCase{"Müllerstraße Süd", 5},  // multi-byte
                                         EllipsizeCase{"Odeonsplatz", 0.1},     // "…" alone
                                         EllipsizeCase{"", 0.0}));

TEST_F(TextPlacement, EllipsisAloneWhenNotEvenOneCharacterFits) {
  EXPECT_EQ(ellipsize(renderer, "Wide", 13, 1.0), "…");
  EXPECT_EQ(ellipsize(renderer, "Fits", 13, 1000.0), "Fits");
}

// Results follow top + (height - line_height_px(size, fourth argument)) / 2. A box one line tall
// keeps top 40, ten extra pixels give 45, and a zero-height box at 0 moves up half a line.
TEST(TextTopCentered, CentresOneLineInTheBox) {
  const double line = kavra_ui::text_metrics::line_height_px(13, 1);
  EXPECT_EQ(text_top_centered(40, line, 13, 1), 40.0);
  EXPECT_EQ(text_top_centered(40, line + 10, 13, 1), 45.0);
  EXPECT_EQ(text_top_centered(0, 0, 13, 2), -kavra_ui::text_metrics::line_height_px(13, 2) / 2);
}

}  // namespace
