/*
 * Tests text measuring and drawing through TextRenderer, and the line metrics it relies on. The
 * measuring tests cover width against size and text scale, wrapping into whole lines, bold weight,
 * glyph coverage for panel symbols and invalid UTF-8. draw_text appends one TextOp per non-empty
 * text and shares a shaped run between equal texts and styles. Rendered runs are checked against
 * ink bounds and, pixel by pixel, against Pango drawing the same layout through Cairo. The last
 * tests pin line_height_px and authored_h with worked values.
 */
#include <cairo.h>
#include <gtest/gtest.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "kavra_ui/render/offscreen_renderer.h"
#include "kavra_ui/text/text_metrics.h"
#include "kavra_ui/text/text_renderer.h"

namespace {

using namespace kavra_ui;
using scene::Affine;
using scene::Color;
using text::TextRenderer;

TEST(TextRenderer, MeasuresGrowWithSizeAndScale) {
  TextRenderer tr;
  const double w12 = tr.measure("Marienplatz", 12).width;
  const double w24 = tr.measure("Marienplatz", 24).width;
  EXPECT_GT(w12, 40.0);
  EXPECT_NEAR(w24, 2 * w12, 0.5);
  tr.set_text_scale(1.5f);
  EXPECT_NEAR(tr.measure("Marienplatz", 12).width, 1.5 * w12, 0.5);
  tr.set_text_scale(std::numeric_limits<float>::quiet_NaN());
  tr.set_text_scale(-2.0f);
  EXPECT_EQ(tr.text_scale(), 1.5f);
  EXPECT_EQ(tr.measure("", 12).width, 0.0);
  EXPECT_EQ(tr.measure("x", 0).width, 0.0);
  EXPECT_EQ(tr.measure("x", std::numeric_limits<float>::infinity()).width, 0.0);
}

TEST(TextRenderer, BoldIsWiderThanRegular) {
  TextRenderer tr;
  EXPECT_GT(tr.measure("Navigation", 12, std::nullopt, text::weight::bold).width,
            tr.measure("Navigation", 12).width + 1.0);
}

// Each symbol must resolve to a real glyph (no missing_glyphs) and have a positive width.
TEST(TextRenderer, EverySymbolThePanelsDrawHasAGlyph) {
  TextRenderer tr;
  for (const char* glyph : {"↑", "↖", "←", "↩", "↗", "→", "↪", "⇩", "↻", "⚑", "◉", "⇅", "✕",
                            "♥", "✓", "«", "»", "‹", "›", "◎", "◷", "✆", "⚓", "…", "–", "·"}) {
    const auto extent = tr.measure(glyph, 15);
    EXPECT_EQ(extent.missing_glyphs, 0u) << glyph;
    EXPECT_GT(extent.width, 0.0) << glyph;
  }
}

// Without a width the text is one line, exactly one line height tall. At 120 px it wraps onto at
// least two lines, no wider than 120. The height is then lines times the line height, with no
// extra spacing.
TEST(TextRenderer, WrapsAtTheWidthOnWholeLines) {
  TextRenderer tr;
  const auto one = tr.measure("Turn left onto Sendlinger Straße", 15);
  EXPECT_EQ(one.lines, 1u);
  EXPECT_EQ(one.height, text_metrics::line_height_px(15, 1));
  const auto wrapped = tr.measure("Turn left onto Sendlinger Straße", 15, 120.0);
  EXPECT_GE(wrapped.lines, 2u);
  EXPECT_LE(wrapped.width, 120.0);
  EXPECT_EQ(wrapped.height, wrapped.lines * text_metrics::line_height_px(15, 1));
}

// The literal is split because a hex escape takes every following hex digit, so "\xfecd" would
// swallow "cd". The explicit length of 6 keeps all the bytes.
TEST(TextRenderer, InvalidUtf8IsShownNotFatal) {
  TextRenderer tr;
  EXPECT_GT(tr.measure(std::string_view("ab\xff\xfe"
                                        "cd",
                                        6),
                       12)
                .width,
            0.0);
}

// The empty text adds no element, so four calls give three TextOps. a and c differ only in colour
// and share one run object, while the bold run b is shaped separately.
TEST(TextRenderer, DrawAppendsOneSharedRunPerText) {
  TextRenderer tr;
  scene::Scene s;
  tr.draw_text(s, Affine::translate(5, 6), "Cafe", 13, Color{0, 0, 0, 1});
  tr.draw_text_weighted(s, Affine::identity(), "Cafe", 13, Color{1, 0, 0, 1}, text::weight::bold);
  tr.draw_text(s, Affine::identity(), "Cafe", 13, Color{0, 0, 1, 1});
  tr.draw_text(s, Affine::identity(), "", 13, Color{0, 0, 1, 1});
  ASSERT_EQ(s.elements().size(), 3u);
  const auto& a = std::get<scene::TextOp>(s.elements()[0]);
  const auto& b = std::get<scene::TextOp>(s.elements()[1]);
  const auto& c = std::get<scene::TextOp>(s.elements()[2]);
  EXPECT_EQ(a.text->text(), "Cafe");
  EXPECT_EQ(a.text->style().size, 13.0f);
  EXPECT_EQ(a.transform, Affine::translate(5, 6));
  EXPECT_EQ(b.text->style().weight, text::weight::bold);
  EXPECT_EQ(a.text, c.text) << "the same run is shaped once";
  EXPECT_NE(a.text, b.text);
}

TEST(TextRenderer, InkLiesInsideTheLineBox) {
  TextRenderer tr;
  scene::Scene s;
  tr.draw_text(s, Affine::translate(10, 10), "Hg", 20, Color{0, 0, 0, 1});
  auto r = *render::OffscreenRenderer::create(80, 60);
  const auto f = r.render_resilient(s, Color{1, 1, 1, 1});
  const double line = text_metrics::line_height_px(20, 1);
  const double width = tr.measure("Hg", 20).width;
  std::size_t inked = 0;
  for (std::uint32_t y = 0; y < f.height; ++y) {
    for (std::uint32_t x = 0; x < f.width; ++x) {
      // On white paper, a pixel whose red byte is 200 or less counts as ink; every such pixel must
      // lie inside the line box at (10,10), one line height tall and the measured width plus one
      // pixel wide.
      if (f.pixels[(y * f.width + x) * 4] > 200) continue;
      ++inked;
      EXPECT_GE(y, 10u);
      EXPECT_LT(y, 10 + line);
      EXPECT_GE(x, 10u);
      EXPECT_LT(x, 10 + width + 1);
    }
  }
  EXPECT_GT(inked, 40u);
}

// Text drawn unturned at a whole scale goes through a mask of its glyphs made once per run,
// scale and quarter-pixel position. Each frame below matches Pango drawing the run itself at
// the origin rounded to a quarter pixel, also when one renderer draws the same run at
// several positions and scales in turn, in one thread and in bands; a turned run, or one
// scaled by a fraction, is drawn by Pango as it is.
TEST(TextRenderer, RunsDrawnThroughMasksMatchPango) {
  // turn is a rotation in radians, applied after the scale and then the translation.
  struct Place {
    double x, y, turn, scale;
  };
  // Fractional positions exercise quarter-pixel rounding, and -3.6 puts part of the run past the
  // left edge. Repeated entries redraw a run at a position and scale it was already drawn at. A
  // turn of 0.3 and a scale of 1.5 take the path that Pango draws directly.
  const Place places[] = {{10, 20, 0, 1},       {10.25, 20.75, 0, 1}, {10.3, 20.6, 0, 1},   {10.5, 19.5, 0, 1},
                          {10.25, 20.75, 0, 1}, {-3.6, 40.1, 0, 1},   {30.2, 30.7, 0.3, 1}, {4.25, 20.5, 0, 2},
                          {2.3, 20.6, 0, 3},    {4.25, 20.5, 0, 2},   {6.3, 30.6, 0, 1.5}};
  const Color ink{0.1f, 0.2f, 0.5f, 1}, paper{1, 1, 0.9f, 1};
  TextRenderer tr;
  constexpr int kW = 160, kH = 120;
  // One renderer is reused for every place in turn, so state left over from an earlier place shows
  // up as a mismatch.
  for (unsigned threads : {1u, 4u}) {
    auto r = *render::OffscreenRenderer::create(kW, kH, render::Rasteriser::Coverage, threads);
    for (const Place& p : places) {
      scene::Scene s;
      const Affine at = Affine::translate(p.x, p.y) * Affine::scale(p.scale) * Affine::rotate(p.turn);
      tr.draw_text(s, at, "Wy ↻ Kö", 17, ink);
      const auto f = r.render_resilient(s, paper);
      const auto& op = std::get<scene::TextOp>(s.elements()[0]);

      cairo_surface_t* ref = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kW, kH);
      cairo_t* cr = cairo_create(ref);
      cairo_set_source_rgb(cr, paper.r, paper.g, paper.b);
      cairo_paint(cr);
      // Where the layout's own origin lies: the line's top-left plus the layout's offset.
      if (p.turn == 0 && p.scale == std::floor(p.scale)) {
        // Snaps the origin to a quarter pixel: for x = 10.3, round(41.2) / 4 = 10.25. The layout's
        // top offset is scaled before y is snapped.
        cairo_translate(cr, std::round(p.x * 4) / 4, std::round((p.y + p.scale * op.text->top_offset()) * 4) / 4);
        cairo_scale(cr, p.scale, p.scale);
      } else {
        // Pango draws under the full transform here, with the top offset applied in the layout's
        // own turned and scaled space.
        cairo_translate(cr, p.x, p.y);
        cairo_scale(cr, p.scale, p.scale);
        cairo_rotate(cr, p.turn);
        cairo_translate(cr, 0, op.text->top_offset());
      }
      cairo_set_source_rgb(cr, ink.r, ink.g, ink.b);
      pango_cairo_show_layout(cr, op.text->layout());
      cairo_destroy(cr);
      cairo_surface_flush(ref);

      const unsigned char* data = cairo_image_surface_get_data(ref);
      const int stride = cairo_image_surface_get_stride(ref);
      int worst = 0, inked = 0;
      for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
          // Cairo's ARGB32 stores each pixel as a native-endian 32-bit word, so shifts extract R,
          // G and B whatever the byte order. Alpha is ignored because the paper is opaque.
          const auto px = *reinterpret_cast<const std::uint32_t*>(data + y * stride + x * 4);
          const int want[] = {int(px >> 16 & 0xff), int(px >> 8 & 0xff), int(px & 0xff)};
          const std::uint8_t* got = &f.pixels[(std::size_t(y) * kW + x) * 4];
          for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(want[c] - got[c]));
          // The ink's blue is about 128 and the paper's about 230, so a blue byte under 200 marks
          // ink.
          if (got[2] < 200) ++inked;
        }
      }
      cairo_surface_destroy(ref);
      EXPECT_LE(worst, 1) << p.x << "," << p.y << " turned " << p.turn << " scaled " << p.scale << ", " << threads
                          << " threads";
      EXPECT_GT(inked, 50) << p.x << "," << p.y;
    }
  }
}

TEST(TextMetrics, LineHeightIsWholePixelsAtLeastTheSize) {
  const double h = text_metrics::line_height_px(13, 1);
  EXPECT_EQ(h, std::ceil(h));
  EXPECT_GE(h, 13.0);
  EXPECT_LE(h, 13.0 * 1.5);
  // Each line height is rounded up to whole pixels, so two lines may come out a pixel short of
  // twice one line.
  EXPECT_GE(text_metrics::line_height_px(13, 2), 2 * h - 1);
  EXPECT_EQ(text_metrics::line_height_px(0, 1), 0.0);
  EXPECT_EQ(text_metrics::line_height_px(13, std::numeric_limits<float>::quiet_NaN()), 0.0);
}

// base is the authored height, insets the padding kept unscaled, and expected the height
// authored_h must return.
struct AuthoredCase {
  double base;
  float scale;
  text_metrics::Insets insets;
  double expected;
};

class AuthoredHeight : public testing::TestWithParam<AuthoredCase> {};

TEST_P(AuthoredHeight, GrowsTheTextPartOnly) {
  const auto& c = GetParam();
  EXPECT_EQ(text_metrics::authored_h(c.base, c.scale, c.insets), c.expected);
}

// The cases bear out the rule: only base minus the vertical insets grows. For 156 at 1.5 with
// insets 15 and 16, (156 - 31) × 1.5 = 187.5 becomes 188, plus 31. A scale of 9 is capped at 4,
// giving 120, and 0.5 never shrinks below 30. With insets of 16 against a base of 10, the result
// is the insets alone.
INSTANTIATE_TEST_SUITE_P(Cases, AuthoredHeight,
                         testing::Values(AuthoredCase{30, 1.0f, {}, 30}, AuthoredCase{30, 2.0f, {}, 60},
                                         AuthoredCase{30, 0.5f, {}, 30},   // never below the authored size
                                         AuthoredCase{30, 9.0f, {}, 120},  // scale capped at 4
                                         AuthoredCase{156, 1.0f, {12, 15, 12, 16}, 156},
                                         AuthoredCase{156, 1.5f, {12, 15, 12, 16}, 31 + 188},
                                         AuthoredCase{10, 2.0f, {0, 8, 0, 8}, 16}));  // insets taller than base

}  // namespace
