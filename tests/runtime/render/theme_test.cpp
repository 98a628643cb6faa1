/*
 * Checks the light and dark themes against contrast and distinctness rules, then checks the colour
 * helpers and the surface drawing primitives. The parameterised ThemeContrast suite runs each
 * TEST_P once for every Theme listed in the instantiation, currently Theme::light() and
 * Theme::dark(). The remaining tests build a scene::Scene through surface functions and inspect
 * the recorded elements by position. One test instead renders its scene offscreen and samples
 * pixels.
 */
#include <gtest/gtest.h>

#include "kavra_ui/render/offscreen_renderer.h"
#include "kavra_ui/surface/surface.h"
#include "kavra_ui/theme/theme.h"

namespace {

using namespace kavra_ui;
using theme::Colors;
using theme::Theme;

// Pairs a theme with a label that the instantiation lambda turns into the test-name suffix, so
// gtest needs the name to be made of letters, digits and underscores.
struct Named {
  const char* name;
  Theme theme;
};

class ThemeContrast : public testing::TestWithParam<Named> {};

TEST_P(ThemeContrast, TextIsLegibleOnSurfaceAndBackground) {
  const Theme& t = GetParam().theme;
  for (const auto& [label, ink] : {std::pair{"ink", t.ink},
                                   {"ink_muted", t.ink_muted},
                                   {"card_ink", t.card_ink},
                                   {"card_ink_muted", t.card_ink_muted}}) {
    // Every ink must reach a ratio of at least 4.5 against both the surface and the background,
    // and the label is streamed so a failure names the ink that fell short.
    EXPECT_GE(Colors::contrast_ratio(ink, t.surface), 4.5) << label;
    EXPECT_GE(Colors::contrast_ratio(ink, t.background), 4.5) << label;
  }
  // Non-text marks only need 3.0, a lower bar than the 4.5 the inks must reach.
  EXPECT_GE(Colors::contrast_ratio(t.accent, t.surface), 3.0) << "accent must stand out";
  EXPECT_GE(Colors::contrast_ratio(t.field_outline, t.surface), 3.0);
}

TEST_P(ThemeContrast, SignalAndTintColoursAreDistinct) {
  const Theme& t = GetParam().theme;
  const std::vector<scene::Color> colours{t.accent,       t.success, t.warning, t.danger, t.info,
                                          t.tint_neutral, t.tint_a,  t.tint_b,  t.tint_c};
  // Each unordered pair is compared once because j starts above i, so the nine colours give 36
  // comparisons.
  for (std::size_t i = 0; i < colours.size(); ++i) {
    for (std::size_t j = i + 1; j < colours.size(); ++j) {
      const auto& a = colours[i];
      const auto& b = colours[j];
      // d is the sum of absolute r, g and b differences, with alpha ignored. Two colours that
      // differ only by 0.2 in blue give d = 0.2 and fail the 0.25 bar.
      const double d = std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
      EXPECT_GT(d, 0.25) << i << " and " << j << " look alike";
    }
  }
}

TEST_P(ThemeContrast, LayoutTokens) {
  const Theme& t = GetParam().theme;
  // The spacing scale must be exactly these nine steps, and metrics is indexed up to 15.
  EXPECT_EQ(t.spacing, (std::array<float, 9>{0, 4, 8, 12, 16, 24, 32, 48, 64}));
  EXPECT_EQ(t.metrics[0], 40.0f);
  EXPECT_EQ(t.metrics[6], 360.0f);
  EXPECT_EQ(t.metrics[15], 720.0f);
  EXPECT_EQ(t.text_scale, 1.0f);
}

// The name generator gives each instance the suffix light or dark.
INSTANTIATE_TEST_SUITE_P(Themes, ThemeContrast,
                         testing::Values(Named{"light", Theme::light()}, Named{"dark", Theme::dark()}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Colors, InkOnPicksTheReadableSide) {
  // On white, ink_on must pick a near-black ink with luminance below 0.05. On the dark bluish
  // colour it must pick a light one with luminance above 0.7.
  EXPECT_LT(Colors::relative_luminance(Colors::ink_on({1, 1, 1, 1})), 0.05);
  EXPECT_GT(Colors::relative_luminance(Colors::ink_on({0.1f, 0.1f, 0.3f, 1})), 0.7);
  EXPECT_GE(Colors::contrast_ratio(Colors::ink_on(Theme::light().accent), Theme::light().accent), 4.5);
  // Black on white is the largest possible ratio, 21.
  EXPECT_NEAR(Colors::contrast_ratio({0, 0, 0, 1}, {1, 1, 1, 1}), 21.0, 1e-9);
}

TEST(Colors, HairlineMovesTowardTheInkAndKeepsAlpha) {
  const scene::Color light = Colors::hairline_on({1, 1, 1, 0.5f}, 51);
  // An amount of 51 is 51/255 = 0.2, so white moves a fifth of the way toward its ink: r = 1 - 0.2
  // * (1 - ink.r). Alpha 0.5 is expected unchanged.
  EXPECT_NEAR(light.r, 1.0f - 0.2f * (1.0f - Colors::ink_on({1, 1, 1, 1}).r), 1e-5);
  EXPECT_EQ(light.a, 0.5f);
  // On black, 40 (about 0.157 of the way toward the ink picked for black) lifts red above 0.1.
  // Amount 0 returns the colour unchanged.
  const scene::Color dark = Colors::hairline_on({0, 0, 0, 1}, 40);
  EXPECT_GT(dark.r, 0.1f);
  EXPECT_EQ(Colors::hairline_on({0.3f, 0.3f, 0.3f, 1}, 0), (scene::Color{0.3f, 0.3f, 0.3f, 1}));
}

TEST(Surface, CardIsAFillThenAnInsetEdge) {
  scene::Scene s;
  const Theme t = Theme::light();
  // A card on {10, 10, 110, 50} with radius 12 must record exactly a fill followed by a stroke.
  surface::card(s, scene::Affine::identity(), {10, 10, 110, 50}, t, 12);
  ASSERT_EQ(s.elements().size(), 2u);
  const auto& body = std::get<scene::FillOp>(s.elements()[0]);
  EXPECT_EQ(std::get<scene::Color>(body.brush), t.surface);
  EXPECT_EQ(std::get<scene::RoundedRect>(body.shape), (scene::RoundedRect{{10, 10, 110, 50}, 12}));
  const auto& edge = std::get<scene::StrokeOp>(s.elements()[1]);
  EXPECT_EQ(edge.style.width, 1.0);
  EXPECT_EQ(std::get<scene::Color>(edge.brush), surface::edge_on(t.surface));
  // The 1-wide edge is inset by half its width so the stroke lies inside the fill: each side moves
  // 0.5 inward (10 to 10.5, 110 to 109.5), and the radius drops by 0.5 to 11.5.
  EXPECT_EQ(std::get<scene::RoundedRect>(edge.shape), (scene::RoundedRect{{10.5, 10.5, 109.5, 49.5}, 11.5}));
}

TEST(Surface, EdgeOutlineOfATinyOrReversedRect) {
  // A reversed rect comes back ordered and inset by 0.5. For a rect only 0.4 wide, the inset
  // shrinks to half the narrower side, 0.2, on every side alike.
  EXPECT_EQ(surface::edge_outline({5, 5, 0, 0}, -3), (scene::RoundedRect{{0.5, 0.5, 4.5, 4.5}, 2.5}));
  EXPECT_EQ(surface::edge_outline({0, 0, 0.4, 10}, 0), (scene::RoundedRect{{0.2, 0.2, 0.2, 9.8}, 0}));
}

TEST(Surface, SeparatorSpansInsideItsInset) {
  scene::Scene s;
  // The expected rect {8, 20, 92, 21} is one unit tall and inset 8 from each end of 0..100. The
  // second call spans only 10, less than twice the inset, so it records nothing and the scene
  // keeps one element.
  surface::separator(s, scene::Affine::identity(), Theme::dark(), 0, 100, 20, 8);
  surface::separator(s, scene::Affine::identity(), Theme::dark(), 0, 10, 20, 8);
  ASSERT_EQ(s.elements().size(), 1u);
  EXPECT_EQ(std::get<scene::Rect>(std::get<scene::FillOp>(s.elements()[0]).shape), (scene::Rect{8, 20, 92, 21}));
}

TEST(Surface, SoftOutlineIsDarkestInTheMiddleAndFades) {
  scene::Scene s;
  // Renders onto a white 80 by 90 frame. A darkness of 0.3 in the middle should leave about 255 *
  // 0.7 = 178 in the red byte.
  surface::soft_outline(s, scene::Affine::identity(), {20, 20, 60, 60}, 8, 5, 2, 0.3f);
  auto r = *render::OffscreenRenderer::create(80, 90);
  const auto f = r.render_resilient(s, {1, 1, 1, 1});
  // Reads the red byte of pixel (x, y) from the RGBA buffer, whose rows are width * 4 bytes long.
  const auto grey = [&](std::uint32_t x, std::uint32_t y) { return int(f.pixels[(y * f.width + x) * 4]); };
  EXPECT_NEAR(grey(40, 45), int(255 * 0.7), 4);  // the middle: 0.3 dark
  EXPECT_EQ(grey(40, 10), 255);                  // above: the shadow is moved down
  EXPECT_GT(grey(40, 66), grey(40, 62));         // fading below the box
  EXPECT_EQ(grey(40, 75), 255);
}

TEST(Surface, DragGripIsSixDots) {
  scene::Scene s;
  // The grip in a 20 by 20 box must be exactly six filled circles. Each centre lies within 3 of x
  // = 10 and within 6 of y = 10.
  surface::floating_drag_grip(s, scene::Affine::identity(), {0, 0, 20, 20}, {0, 0, 0, 1});
  ASSERT_EQ(s.elements().size(), 6u);
  for (const auto& e : s.elements()) {
    const auto& dot = std::get<scene::Circle>(std::get<scene::FillOp>(e).shape);
    EXPECT_NEAR(dot.centre.x, 10, 3);
    EXPECT_NEAR(dot.centre.y, 10, 6);
  }
}

}  // namespace
