#include <gtest/gtest.h>
#include <png.h>

#include <cstring>

#include "kavra_ui/render/offscreen_renderer.h"

namespace {

using namespace kavra_ui;
using namespace kavra_ui::scene;
using render::OffscreenRenderer;

struct Rgba {
  int r, g, b, a;
  bool operator==(const Rgba&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Rgba& c) {
  return os << "(" << c.r << "," << c.g << "," << c.b << "," << c.a << ")";
}

Rgba pixel(const render::RgbaFrame& f, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* p = &f.pixels[(std::size_t(y) * f.width + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

constexpr Color kRed{1, 0, 0, 1};
constexpr Color kBlue{0, 0, 1, 1};
constexpr Color kWhite{1, 1, 1, 1};

OffscreenRenderer renderer(std::uint32_t w, std::uint32_t h) {
  auto r = OffscreenRenderer::create(w, h);
  EXPECT_TRUE(r.has_value());
  return std::move(*r);
}

Image solid_image(std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 4> rgba) {
  std::vector<std::uint8_t> px(std::size_t(w) * h * 4);
  for (std::size_t i = 0; i < px.size(); i += 4) std::memcpy(&px[i], rgba.data(), 4);
  return *Image::from_rgba(w, h, std::move(px));
}

TEST(OffscreenRenderer, RefusesEmptyOrHugeFrames) {
  EXPECT_FALSE(OffscreenRenderer::create(0, 10).has_value());
  EXPECT_FALSE(OffscreenRenderer::create(10, 0).has_value());
  EXPECT_FALSE(OffscreenRenderer::create(1u << 20, 10).has_value());
}

TEST(OffscreenRenderer, FillsUnderTransformOverTheBase) {
  auto r = renderer(40, 40);
  Scene s;
  s.fill(FillRule::NonZero, Affine::translate(10, 10) * Affine::scale(2), kRed, std::nullopt, Rect{0, 0, 5, 5});
  const auto f = r.render_resilient(s, kWhite);
  EXPECT_EQ(pixel(f, 15, 15), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(pixel(f, 21, 15), (Rgba{255, 255, 255, 255}));
  EXPECT_EQ(pixel(f, 5, 5), (Rgba{255, 255, 255, 255}));
  EXPECT_EQ(f.stats.drawn, 1u);
}

// Each frame starts from its base alone, in every band of a frame drawn by several threads:
// a translucent base replaces the last frame rather than fading over it.
TEST(OffscreenRenderer, EachFrameReplacesTheLastOne) {
  for (unsigned threads : {1u, 4u}) {
    auto r = *OffscreenRenderer::create(60, 200, render::Rasteriser::Coverage, threads);
    Scene s;
    s.fill(FillRule::NonZero, Affine::identity(), kRed, std::nullopt, Rect{0, 0, 60, 200});
    r.render(s, kWhite);
    const auto f = r.render_resilient(Scene{}, Color{0, 0, 1, 0.5f});
    for (std::uint32_t y = 0; y < 200; y += 7) {
      ASSERT_EQ(pixel(f, 30, y), (Rgba{0, 0, 255, 128})) << "row " << y << ", " << threads << " threads";
    }
  }
}

TEST(OffscreenRenderer, ClipLayerCutsAndAlphaFades) {
  auto r = renderer(40, 40);
  Scene s;
  s.push_layer(BlendMode{}, 1.0f, Affine::translate(10, 0), Rect{0, 0, 10, 40});
  s.push_layer(BlendMode{}, 0.5f, Affine::identity(), Rect{0, 20, 40, 40});
  s.fill(FillRule::NonZero, Affine::identity(), kBlue, std::nullopt, Rect{0, 0, 40, 40});
  s.pop_layer();
  s.fill(FillRule::NonZero, Affine::identity(), kRed, std::nullopt, Rect{0, 0, 40, 10});
  s.pop_layer();
  const auto f = r.render_resilient(s, kWhite);
  EXPECT_EQ(pixel(f, 15, 5), (Rgba{255, 0, 0, 255}));       // red, inside the outer clip
  EXPECT_EQ(pixel(f, 25, 5), (Rgba{255, 255, 255, 255}));   // red cut by the outer clip
  EXPECT_EQ(pixel(f, 15, 15), (Rgba{255, 255, 255, 255}));  // blue cut by the inner clip
  const Rgba faded = pixel(f, 15, 30);
  EXPECT_NEAR(faded.r, 128, 1);
  EXPECT_NEAR(faded.g, 128, 1);
  EXPECT_EQ(faded.b, 255);
  EXPECT_EQ(pixel(f, 5, 30), (Rgba{255, 255, 255, 255}));
}

TEST(OffscreenRenderer, ImageBrushScalesPadsAndKeepsStraightAlpha) {
  // 2 x 1 image: left opaque green, right half-transparent red.
  auto img = *Image::from_rgba(2, 1, {0, 255, 0, 255, 255, 0, 0, 128});
  auto r = renderer(60, 20);
  Scene s;
  // Image pixels map to 10 x 10 squares at x = 10; the shape is wider, so the edge pads.
  s.fill(FillRule::NonZero, Affine::identity(), ImageBrush{img}, Affine::translate(10, 0) * Affine::scale(10, 10),
         Rect{0, 0, 60, 10});
  const auto f = r.render_resilient(s);
  EXPECT_EQ(pixel(f, 2, 5), (Rgba{0, 255, 0, 255}));  // padded left edge
  EXPECT_EQ(pixel(f, 12, 5), (Rgba{0, 255, 0, 255}));
  const Rgba right = pixel(f, 50, 5);  // padded right edge
  EXPECT_EQ(right.r, 255);
  EXPECT_EQ(right.g, 0);
  EXPECT_NEAR(right.a, 128, 1);
  EXPECT_EQ(pixel(f, 30, 15), (Rgba{0, 0, 0, 0}));  // outside the shape
  EXPECT_EQ(img.pixels()[7], 128) << "drawing must not touch the image's pixels";
}

// The image lies where its own transform puts it, whatever transform the element before it
// was drawn under.
TEST(OffscreenRenderer, ImageBrushFollowsItsOwnTransformOnly) {
  auto img = *Image::from_rgba(2, 1, {0, 255, 0, 255, 255, 0, 0, 255});
  const auto draw_image = [&](Scene& s) {
    s.fill(FillRule::NonZero, Affine::translate(4, 0), ImageBrush{img, Extend::Pad, ImageQuality::Low},
           Affine::scale(10, 10), Rect{0, 0, 20, 10});
  };
  Scene alone, after;
  draw_image(alone);
  StrokeStyle dashed = StrokeStyle::round(1.0);
  dashed.dashes = {2.0, 1.0};  // drawn by Cairo itself
  after.stroke(dashed, Affine::translate(0, 15) * Affine::scale(3, 0.5), kBlue, std::nullopt, Line{{0, 0}, {10, 0}});
  draw_image(after);
  auto r = renderer(40, 20);
  const auto a = r.render_resilient(alone);
  const auto b = r.render_resilient(after);
  EXPECT_EQ(pixel(a, 8, 5), (Rgba{0, 255, 0, 255}));
  EXPECT_EQ(pixel(a, 18, 5), (Rgba{255, 0, 0, 255}));
  for (std::uint32_t x = 0; x < 40; ++x) EXPECT_EQ(pixel(a, x, 5), pixel(b, x, 5)) << x;
}

TEST(OffscreenRenderer, SkipsBrokenElementsAndDrawsTheRest) {
  auto r = renderer(30, 30);
  Scene s;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  s.pop_layer();  // no layer to pop
  s.fill(FillRule::NonZero, Affine::identity(), kBlue, std::nullopt, Rect{0, 0, nan, 30});
  s.fill(FillRule::NonZero, Affine::scale(nan), kBlue, std::nullopt, Rect{0, 0, 30, 30});
  s.stroke(StrokeStyle::round(nan), Affine::identity(), kBlue, std::nullopt, Line{{0, 0}, {30, 30}});
  s.fill(FillRule::NonZero, Affine::identity(), ImageBrush{solid_image(4, 4, {0, 0, 255, 255})}, Affine::scale(0),
         Rect{0, 0, 30, 30});
  s.fill(FillRule::NonZero, Affine::identity(), ImageBrush{*Image::from_rgba(0, 0, {})}, std::nullopt,
         Rect{0, 0, 30, 30});
  s.fill(FillRule::NonZero, Affine::identity(), kRed, std::nullopt, Rect{10, 10, 20, 20});
  const auto f = r.render_resilient(s, kWhite);
  EXPECT_EQ(f.stats.skipped, 6u);
  EXPECT_EQ(f.stats.drawn, 1u);
  EXPECT_EQ(pixel(f, 15, 15), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(pixel(f, 5, 5), (Rgba{255, 255, 255, 255}));
}

TEST(OffscreenRenderer, BrokenClipHidesItsLayerOnly) {
  auto r = renderer(20, 20);
  Scene s;
  s.push_layer(BlendMode{}, 1.0f, Affine::identity(), Rect{0, 0, std::numeric_limits<double>::infinity(), 20});
  s.fill(FillRule::NonZero, Affine::identity(), kBlue, std::nullopt, Rect{0, 0, 20, 20});
  s.pop_layer();
  s.fill(FillRule::NonZero, Affine::identity(), kRed, std::nullopt, Rect{0, 0, 10, 20});
  const auto f = r.render_resilient(s, kWhite);
  EXPECT_EQ(f.stats.skipped, 1u);
  EXPECT_EQ(pixel(f, 5, 5), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(pixel(f, 15, 5), (Rgba{255, 255, 255, 255}));
}

TEST(OffscreenRenderer, CullsWhatLiesOutsideTheClip) {
  auto r = renderer(20, 20);
  Scene s;
  s.fill(FillRule::NonZero, Affine::identity(), kRed, std::nullopt, Rect{30, 30, 40, 40});
  s.push_layer(BlendMode{}, 1.0f, Affine::identity(), Rect{0, 0, 5, 5});
  s.fill(FillRule::NonZero, Affine::identity(), kRed, std::nullopt, Circle{{15, 15}, 2});
  s.pop_layer();
  EXPECT_EQ(r.render(s).culled, 2u);
}

// A frame cut into bands passes over the elements that miss a band's rows: every element
// must still be counted and drawn as one pass does, wherever its transform puts it, a
// stroke whose width alone reaches into the next band, what lies in a layer below its
// clip, and a broken element inside a layer that shows nothing or on its own.
TEST(OffscreenRenderer, BandsCountAndDrawEveryElementAsOnePass) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  Scene s;
  s.fill(FillRule::NonZero, Affine::translate(0, 150), kRed, std::nullopt, Rect{0, 0, 40, 10});
  s.stroke(StrokeStyle::round(8.0), Affine::identity(), kBlue, std::nullopt, Line{{4, 23}, {36, 23}});
  s.push_layer(BlendMode{}, 1.0f, Affine::identity(), Rect{0, 0, 40, 30});
  s.fill(FillRule::NonZero, Affine::identity(), kRed, std::nullopt, Rect{0, 28, 40, 120});
  s.fill(FillRule::NonZero, Affine::identity(), kBlue, std::nullopt, Rect{0, 100, 40, 120});
  s.pop_layer();
  s.push_layer(BlendMode{}, 0.0f, Affine::identity(), Rect{0, 0, 40, 200});
  s.fill(FillRule::NonZero, Affine::identity(), Color{NAN, 0, 0, 1}, std::nullopt, Rect{0, 0, 10, 10});
  s.pop_layer();
  s.fill(FillRule::NonZero, Affine::identity(), kRed, std::nullopt, Rect{0, 0, nan, 30});
  s.fill(FillRule::NonZero, Affine::scale(2), kBlue, std::nullopt, Circle{{10, 95}, 3});
  s.fill(FillRule::NonZero, Affine::identity(), kBlue, std::nullopt, Rect{0, 300, 40, 310});
  auto one = *OffscreenRenderer::create(40, 200, render::Rasteriser::Coverage, 1);
  auto bands = *OffscreenRenderer::create(40, 200, render::Rasteriser::Coverage, 4);
  const auto a = one.render_resilient(s, kWhite);
  const auto b = bands.render_resilient(s, kWhite);
  EXPECT_EQ(a.stats, b.stats);
  EXPECT_EQ(a.stats.skipped, 1u);
  EXPECT_EQ(a.stats.culled, 5u);
  EXPECT_EQ(pixel(b, 20, 155), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(pixel(b, 20, 190), (Rgba{0, 0, 255, 255}));
  EXPECT_EQ(pixel(b, 20, 26), (Rgba{0, 0, 255, 255})) << "the stroke reaches the second band";
  int worst = 0;
  for (std::size_t i = 0; i < a.pixels.size(); ++i) worst = std::max(worst, std::abs(a.pixels[i] - b.pixels[i]));
  EXPECT_LE(worst, 3);
}

// A street that runs far beyond the frame must look the same whether its unseen
// segments reach the rasteriser or not: render it into a small frame and into a frame large
// enough to keep most segments, and compare the shared part.
TEST(OffscreenRenderer, SegmentCullingOfRoundStrokesChangesNoPixel) {
  std::vector<Point> pts;
  for (int i = 0; i < 40; ++i) {
    pts.push_back({-300.0 + i * 23.0, 30.0 + 60.0 * std::sin(i * 0.7)});
  }
  Scene s;
  s.stroke(StrokeStyle::round(9.0), Affine::identity(), Color{0.2f, 0.4f, 0.9f, 0.8f}, std::nullopt,
           Path::polyline(pts, false));
  auto small = renderer(64, 48);
  auto large = renderer(1200, 900);
  const auto a = small.render_resilient(s);
  const auto b = large.render_resilient(s);
  std::size_t inked = 0;
  for (std::uint32_t y = 0; y < a.height; ++y) {
    for (std::uint32_t x = 0; x < a.width; ++x) {
      // The rasteriser's sample rows start at the path's top, so an anti-aliased edge may
      // differ by a hair; compare premultiplied values.
      const Rgba p = pixel(a, x, y), q = pixel(b, x, y);
      ASSERT_NEAR(p.a, q.a, 3) << x << "," << y;
      ASSERT_NEAR(p.r * p.a / 255, q.r * q.a / 255, 3) << x << "," << y;
      ASSERT_NEAR(p.g * p.a / 255, q.g * q.a / 255, 3) << x << "," << y;
      ASSERT_NEAR(p.b * p.a / 255, q.b * q.a / 255, 3) << x << "," << y;
      inked += pixel(a, x, y).a != 0;
    }
  }
  EXPECT_GT(inked, 0u) << "the test must look at part of the stroke";
}

std::vector<std::uint8_t> decode_png(const std::vector<std::uint8_t>& png, std::uint32_t* w, std::uint32_t* h) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  EXPECT_TRUE(png_image_begin_read_from_memory(&image, png.data(), png.size()));
  image.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> px(PNG_IMAGE_SIZE(image));
  EXPECT_TRUE(png_image_finish_read(&image, nullptr, px.data(), 0, nullptr));
  *w = image.width;
  *h = image.height;
  return px;
}

TEST(EncodePng, WrittenPngDecodesToTheSamePixels) {
  auto r = renderer(33, 17);
  Scene s;
  s.fill(FillRule::NonZero, Affine::identity(), Color{0.1f, 0.7f, 0.3f, 0.6f}, std::nullopt, Circle{{16, 8}, 7});
  s.stroke(StrokeStyle::round(2), Affine::identity(), kRed, std::nullopt, Line{{0, 0}, {33, 17}});
  const auto f = r.render_resilient(s);
  const auto png = render::encode_png(f.width, f.height, f.pixels);
  ASSERT_TRUE(png.has_value()) << png.error();
  std::uint32_t w = 0, h = 0;
  EXPECT_EQ(decode_png(*png, &w, &h), f.pixels);
  EXPECT_EQ(w, 33u);
  EXPECT_EQ(h, 17u);
}

TEST(EncodePng, RefusesABufferOfTheWrongSize) {
  const std::vector<std::uint8_t> px(4 * 4 * 4 - 1);
  EXPECT_FALSE(render::encode_png(4, 4, px).has_value());
  EXPECT_FALSE(render::encode_png(0, 0, {}).has_value());
}

}  // namespace
