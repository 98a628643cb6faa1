#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <iostream>
#include <optional>
#include <random>
#include <vector>

#include "kavra_ui/render/coverage_raster.h"
#include "kavra_ui/render/offscreen_renderer.h"
#include "kavra_ui/render/round_stroke.h"
#include "kavra_ui/text/text_renderer.h"

namespace {

using namespace kavra_ui;
using namespace kavra_ui::scene;
using render::CoverageRaster;
using render::OffscreenRenderer;
using render::PixelBox;
using render::PixelTarget;
using render::Rasteriser;

constexpr Color kRed{0.9f, 0.1f, 0.1f, 1};
constexpr Color kGreen{0.1f, 0.7f, 0.2f, 1};
constexpr Color kBlue{0.1f, 0.2f, 0.9f, 1};
constexpr Color kInk{0.2f, 0.2f, 0.25f, 1};
constexpr Color kGlass{0.1f, 0.4f, 0.8f, 0.5f};
constexpr Color kPaper{0.95f, 0.94f, 0.92f, 1};

Path polygon(std::initializer_list<Point> pts) { return Path::polyline(std::vector<Point>(pts), true); }

Path polyline(std::initializer_list<Point> pts) { return Path::polyline(std::vector<Point>(pts), false); }

// A wavy street from far left of the frame to far right.
Path street(double y, double amplitude) {
  std::vector<Point> pts;
  for (int i = 0; i < 30; ++i) pts.push_back({-200.0 + i * 25.0, y + amplitude * std::sin(i * 0.9)});
  return Path::polyline(pts, false);
}

void fill(Scene& s, const Affine& t, Color c, Shape shape) {
  s.fill(FillRule::NonZero, t, c, std::nullopt, std::move(shape));
}

void stroke(Scene& s, const Affine& t, Color c, double width, Shape shape) {
  s.stroke(StrokeStyle::round(width), t, c, std::nullopt, std::move(shape));
}

void overlapping_fills(Scene& s) {
  const Affine id = Affine::identity();
  // Same colour: overlapping with the same winding, with opposite windings, and a square
  // with a hole wound the other way.
  fill(s, id, kRed, polygon({{10.3, 10.2}, {70.6, 14.1}, {60.2, 60.7}, {12.5, 50.3}}));
  fill(s, id, kRed, polygon({{40.4, 30.5}, {40.1, 90.8}, {100.7, 80.2}, {95.3, 35.6}}));
  Path ring = polygon({{110.5, 10.5}, {190.5, 10.5}, {190.5, 90.5}, {110.5, 90.5}});
  ring.move_to({130.2, 30.7}).line_to({130.2, 70.1}).line_to({170.9, 70.1}).line_to({170.9, 30.7});
  ring.close();
  fill(s, id, kRed, std::move(ring));
  // A self-crossing star: its centre winds twice.
  fill(s, id, kGreen, polygon({{150, 100}, {170, 160}, {120, 122}, {180, 122}, {130, 160}}));
  // Other colours on top, opaque and translucent, and shapes cut by every side of the frame.
  fill(s, id, kBlue, Rect{55.5, 45.25, 120.75, 75.5});
  fill(s, id, kGlass, polygon({{-30, 70}, {90, 100}, {20, 190}}));
  fill(s, id, kGreen, polygon({{180, -20}, {230, 60}, {150, 40}}));
  fill(s, id, kGlass, Rect{-10, 150, 215, 175.5});
  fill(s, id, kBlue, polygon({{0, 0}, {0.4, 0}, {0.4, 400}}));  // thinner than a pixel
}

void strokes(Scene& s) {
  const Affine id = Affine::identity();
  stroke(s, id, kInk, 1.0, polygon({{10.5, 10.5}, {60.2, 12.7}, {64.1, 40.3}, {12.2, 44.8}}));
  stroke(s, id, kInk, 1.0, polyline({{80, 10}, {120.3, 10.6}, {124, 30}, {80.2, 30.9}, {80, 10}}));
  stroke(s, id, kRed, 9.0, street(70, 25));
  stroke(s, id, kGreen, 5.7, street(120, 40));
  // Translucent and crossing itself: the crossing is painted once.
  stroke(s, id, kGlass, 12.0, polyline({{20, 150}, {180, 190}, {170, 140}, {30, 190}}));
  // Hairpin turns, a dot, a line and a rectangle.
  stroke(s, id, kBlue, 4.0, polyline({{150, 20}, {190, 22}, {150, 24}, {191, 40}}));
  stroke(s, id, kInk, 6.0, polyline({{100, 100}, {100, 100}}));
  stroke(s, id, kBlue, 2.5, Line{{5, 195}, {205, 100}});
  stroke(s, id, kRed, 3.0, Rect{140.5, 60.5, 190.5, 90.5});
}

void transforms(Scene& s) {
  const Affine turned = Affine::translate(100, 100) * Affine::rotate(0.4) * Affine::scale(1.7);
  fill(s, turned, kRed, polygon({{-40, -40}, {30, -35}, {35, 20}, {-30, 30}}));
  stroke(s, turned, kInk, 1.5, polygon({{-40, -40}, {30, -35}, {35, 20}, {-30, 30}}));
  const Affine mirrored = Affine::translate(150, 40) * Affine::scale(-1.3, 1.3);
  stroke(s, mirrored, kGreen, 4.0, polyline({{0, 0}, {30, 10}, {10, 30}, {40, 40}}));
  // Stretched strokes are not circles' sweeps: these go through Cairo.
  const Affine stretched = Affine::translate(20, 150) * Affine::scale(3.0, 1.0);
  stroke(s, stretched, kBlue, 3.0, polyline({{0, 0}, {20, 20}, {40, 0}}));
}

void layers(Scene& s) {
  const Affine id = Affine::identity();
  // A pixel-aligned clip, a clip off the pixel grid and a rounded one.
  s.push_layer({}, 1.0f, Affine::translate(10, 10), Rect{0, 0, 90, 80});
  fill(s, id, kRed, polygon({{0, 0}, {120, 20}, {60, 120}}));
  stroke(s, id, kInk, 8.0, street(50, 30));
  s.pop_layer();
  s.push_layer({}, 1.0f, id, Rect{110.5, 10.25, 200.5, 90.75});
  fill(s, id, kGreen, polygon({{100, 0}, {220, 30}, {150, 110}}));
  s.pop_layer();
  s.push_layer({}, 1.0f, id, RoundedRect{{20, 110, 100, 190}, 20});
  fill(s, id, kBlue, Rect{0, 100, 120, 200});
  s.pop_layer();
  // Layers drawn into a group of their own, faded and multiplied.
  s.push_layer({}, 0.6f, id, Rect{110, 100, 200, 190});
  fill(s, id, kRed, polygon({{100, 100}, {210, 120}, {130, 200}}));
  stroke(s, id, kInk, 3.0, polyline({{105, 180}, {150, 105}, {195, 180}}));
  s.push_layer({Mix::Multiply, Compose::SrcOver}, 1.0f, id, Rect{140, 130, 190, 185});
  fill(s, id, kGlass, polygon({{130, 120}, {200, 140}, {150, 195}}));
  s.pop_layer();
  s.pop_layer();
}

// Strokes whose points lie outside a clip while their stroke reaches in: a cap just beyond
// the edge, segments that cross the clip between two points outside it, joins on and just
// beyond the edge, and a long street that leaves and comes back.
void clip_edges(Scene& s) {
  const Affine id = Affine::identity();
  s.push_layer({}, 1.0f, id, Rect{20, 20, 190, 180});
  stroke(s, id, kRed, 12.0, polyline({{-10, 40}, {16, 40}}));              // cap reaches x = 22
  stroke(s, id, kBlue, 10.0, polyline({{150, 0}, {196, 60}}));             // cap reaches in from the right
  stroke(s, id, kGreen, 7.0, polyline({{0, 120}, {120, 0}, {230, 110}}));  // crosses, no point in
  stroke(s, id, kInk, 9.0, polyline({{-30, 120}, {60, 220}}));             // cuts the corner
  stroke(s, id, kBlue, 8.0, polyline({{40, 0}, {70, 20}, {100, 0}, {130, 20.5}, {160, -5}}));
  stroke(s, id, kRed, 6.0, polyline({{16, 100}, {60, 110}, {17, 130}, {60, 150}}));
  stroke(s, id, kGlass, 14.0, polyline({{-100, 175}, {100, 186}, {110, 150}, {300, 190}}));
  std::vector<Point> wander;
  for (int i = 0; i < 40; ++i) wander.push_back({-150.0 + i * 13.0, 100 + 120 * std::sin(i * 0.45)});
  stroke(s, id, kInk, 5.0, Path::polyline(wander, false));
  s.pop_layer();
}

struct Case {
  const char* name;
  std::function<void(Scene&)> build;
  std::size_t rasterised;  // elements the coverage raster must have drawn
};

class RasterisersAgree : public testing::TestWithParam<Case> {};

// The coverage raster must draw what Cairo draws, up to anti-aliasing: Cairo samples 15 rows
// a pixel, the raster takes exact areas, so edge pixels differ by a few steps.
TEST_P(RasterisersAgree, OnOverlapsClipsAndTransforms) {
  Scene s;
  GetParam().build(s);
  auto coverage = *OffscreenRenderer::create(210, 200, Rasteriser::Coverage);
  auto cairo = *OffscreenRenderer::create(210, 200, Rasteriser::Cairo);
  const auto a = coverage.render_resilient(s, kPaper);
  const auto b = cairo.render_resilient(s, kPaper);
  EXPECT_EQ(a.stats.rasterised, GetParam().rasterised);
  EXPECT_EQ(b.stats.rasterised, 0u);
  EXPECT_EQ(a.stats.drawn, b.stats.drawn);
  std::size_t inked = 0, edgy = 0;
  int worst = 0;
  for (std::size_t i = 0; i < a.pixels.size(); i += 4) {
    int diff = 0;
    for (int c = 0; c < 4; ++c) diff = std::max(diff, std::abs(a.pixels[i + c] - b.pixels[i + c]));
    worst = std::max(worst, diff);
    edgy += diff > 8;
    const std::uint8_t paper[] = {242, 240, 235};
    inked +=
        std::abs(b.pixels[i] - paper[0]) + std::abs(b.pixels[i + 1] - paper[1]) + std::abs(b.pixels[i + 2] - paper[2]) >
        6;
  }
  EXPECT_GT(inked, 2000u) << "the fixture must draw";
  EXPECT_LE(worst, 40);
  EXPECT_LE(edgy, inked / 40) << edgy << " of " << inked << " pixels differ by more than 8";
}

INSTANTIATE_TEST_SUITE_P(Fixtures, RasterisersAgree,
                         testing::Values(Case{"overlapping_fills", overlapping_fills, 9}, Case{"strokes", strokes, 9},
                                         Case{"transforms", transforms, 3}, Case{"layers", layers, 5},
                                         Case{"clip_edges", clip_edges, 8}),
                         [](const auto& info) { return std::string(info.param.name); });

Image checker(std::uint32_t side) {
  std::vector<std::uint8_t> px(std::size_t(side) * side * 4);
  for (std::uint32_t y = 0; y < side; ++y) {
    for (std::uint32_t x = 0; x < side; ++x) {
      std::uint8_t* p = &px[(std::size_t(y) * side + x) * 4];
      const bool dark = ((x / 4) + (y / 4)) % 2 != 0;
      p[0] = dark ? 40 : 230;
      p[1] = std::uint8_t(x * 255 / side);
      p[2] = std::uint8_t(y * 255 / side);
      p[3] = dark ? 255 : 160;
    }
  }
  return *Image::from_rgba(side, side, std::move(px));
}

// Tile images, text and faded layers besides shapes, all crossing the band boundaries.
void images_and_text(Scene& s) {
  static text::TextRenderer text;
  const Affine id = Affine::identity();
  const Image tile = checker(32);
  s.fill(FillRule::NonZero, id, ImageBrush{tile}, Affine::translate(10, 5) * Affine::scale(4.5), Rect{10, 5, 154, 149});
  s.push_layer({}, 0.7f, id, Rect{0, 90, 210, 200});
  s.fill(FillRule::NonZero, id, ImageBrush{tile, Extend::Pad, ImageQuality::Medium, 0.5f},
         Affine::translate(60, 60) * Affine::rotate(0.3) * Affine::scale(3.1), Rect{60, 60, 200, 190});
  for (int i = 0; i < 8; ++i) {
    text.draw_text(s, Affine::translate(5 + i * 9, 20 + i * 22), "Band street", 13.0f, kInk);
  }
  stroke(s, id, kRed, 9.0, street(96, 30));
  s.pop_layer();
}

// A frame cut into bands drawn by several threads is the frame one thread draws: the same
// elements drawn, culled and skipped, and the same pixels but for a few steps of an edge
// pixel (a band's boundary splits edges; Cairo caps a stroke where a band leaves out its
// far segments, instead of joining it).
TEST_P(RasterisersAgree, InBandsAsInOne) {
  Scene s;
  GetParam().build(s);
  images_and_text(s);
  s.fill(FillRule::NonZero, Affine::identity(), Color{NAN, 0, 0, 1}, std::nullopt,
         Rect{0, 0, 10, 10});  // broken: skipped in every band
  for (Rasteriser rasteriser : {Rasteriser::Coverage, Rasteriser::Cairo}) {
    auto one = *OffscreenRenderer::create(210, 200, rasteriser, 1);
    auto bands = *OffscreenRenderer::create(210, 200, rasteriser, 4);
    const auto a = one.render_resilient(s, kPaper);
    const auto b = bands.render_resilient(s, kPaper);
    EXPECT_EQ(a.stats, b.stats);
    EXPECT_EQ(a.stats.skipped, 1u);
    int worst = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i) {
      worst = std::max(worst, std::abs(a.pixels[i] - b.pixels[i]));
    }
    EXPECT_LE(worst, 3) << (rasteriser == Rasteriser::Coverage ? "coverage" : "cairo");
  }
}

// Coverage is the exact area: a rectangle on half pixels half-covers its edge pixels, and
// one on whole pixels covers exactly its own.
TEST(CoverageRaster, CoversTheExactArea) {
  Scene s;
  fill(s, Affine::identity(), Color{1, 0, 0, 1}, Rect{2.5, 1, 7.5, 4});
  fill(s, Affine::identity(), Color{0, 0, 1, 1}, Rect{2, 5, 8, 7});
  auto r = *OffscreenRenderer::create(10, 8);
  const auto f = r.render_resilient(s, Color{1, 1, 1, 1});
  EXPECT_EQ(f.stats.rasterised, 2u);
  const auto at = [&](int x, int y) {
    const std::uint8_t* p = &f.pixels[(std::size_t(y) * f.width + x) * 4];
    return std::array<int, 4>{p[0], p[1], p[2], p[3]};
  };
  EXPECT_EQ(at(4, 2), (std::array<int, 4>{255, 0, 0, 255}));
  for (int x : {2, 7}) {
    EXPECT_EQ(at(x, 2)[0], 255);
    EXPECT_NEAR(at(x, 2)[1], 128, 1) << x;
    EXPECT_NEAR(at(x, 2)[2], 128, 1) << x;
  }
  EXPECT_EQ(at(4, 0), (std::array<int, 4>{255, 255, 255, 255}));
  EXPECT_EQ(at(2, 5), (std::array<int, 4>{0, 0, 255, 255}));
  EXPECT_EQ(at(7, 6), (std::array<int, 4>{0, 0, 255, 255}));
  EXPECT_EQ(at(1, 5), (std::array<int, 4>{255, 255, 255, 255}));
  EXPECT_EQ(at(8, 6), (std::array<int, 4>{255, 255, 255, 255}));
  EXPECT_EQ(at(4, 7), (std::array<int, 4>{255, 255, 255, 255}));
}

// Far-off points are clipped exactly; points beyond any sensible range leave the shape to
// Cairo, and neither loses the frame.
TEST(CoverageRaster, ClipsFarPointsAndLeavesAbsurdOnesToCairo) {
  Scene s;
  fill(s, Affine::identity(), Color{1, 0, 0, 1}, polygon({{0, 0}, {1e9, 0}, {0, 8}}));
  fill(s, Affine::identity(), Color{0, 0, 1, 1}, polygon({{0, 0}, {1e300, 1}, {0, 1}}));
  auto r = *OffscreenRenderer::create(10, 8);
  const auto f = r.render_resilient(s, Color{1, 1, 1, 1});
  EXPECT_EQ(f.stats.drawn, 2u);
  EXPECT_EQ(f.stats.rasterised, 1u);
  const std::uint8_t* p = &f.pixels[(6 * 10 + 3) * 4];
  EXPECT_EQ((std::array<int, 3>{p[0], p[1], p[2]}), (std::array<int, 3>{255, 0, 0}));
}

// Shapes drawn straight through the raster, chosen where its short cuts lie: runs of cells
// crossing 64-column words, spans of every parity, a clip short of the target's right side,
// shapes inside one pixel, slivers far thinner than a pixel, windings that cancel or add up
// past one, shapes taller than a strip and a box wider than 64 words.
struct FillCase {
  const char* name;
  int width, height;
  PixelBox clip;
  std::vector<std::vector<Point>> loops;  // closed polygons
  std::vector<Point> hairline;            // a 1 px round stroke, if any
  std::uint64_t coverage_hash;            // of the coverage image, as the fill draws it
};

std::vector<Point> box(double x0, double y0, double x1, double y1) { return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}; }

std::vector<FillCase> fill_cases() {
  std::vector<Point> wave;
  for (int i = 0; i <= 40; ++i) wave.push_back({3.3 + i * 6.1, 20 + 14 * std::sin(i * 0.7)});
  return {
      {"block",
       90,
       70,
       {0, 0, 90, 70},
       {{{5.3, 4.1}, {51.2, 7.7}, {55.9, 24.4}, {49.5, 41.3}, {6.2, 38.8}}},
       {},
       0xbd8ef0ae205dde87ull},
      {"shallow_runs_across_words",
       260,
       40,
       {0, 0, 260, 40},
       {{{1.2, 3.3}, {257.7, 9.1}, {130.4, 36.6}}},
       {},
       0x49199bd6a5e3bafbull},
      {"clipped_short_of_the_right_side",
       120,
       30,
       {0, 0, 77, 30},
       {{{10.5, 2.2}, {300, 5.5}, {290, 27.1}, {12, 25.8}}},
       {},
       0xbf3e533647ec8eafull},
      {"odd_and_even_spans",
       40,
       40,
       {0, 0, 40, 40},
       {box(2, 2, 3, 38), box(5.5, 2, 8.5, 38), box(10.25, 2, 15.75, 38), box(18, 2.5, 25, 37.5),
        box(27.1, 2, 38.9, 38)},
       {},
       0xbaff98ffce09ef1bull},
      {"inside_one_pixel",
       12,
       12,
       {0, 0, 12, 12},
       {{{4.2, 4.1}, {4.9, 4.3}, {4.5, 4.95}}, box(7.0, 7.0, 8.0, 8.0)},
       {},
       0xb5d98f916d4c07cfull},
      {"slivers",
       200,
       60,
       {0, 0, 200, 60},
       {box(10.02, 1, 10.07, 58), {{12, 30}, {190, 30.08}, {190, 30.11}}},
       {},
       0x0140e1b147afcc3bull},
      {"windings",
       80,
       80,
       {0, 0, 80, 80},
       {box(5, 5, 60, 60),
        box(20.5, 20.5, 75.5, 75.5),
        {{30.5, 10.5}, {30.5, 50.5}, {50.5, 50.5}, {50.5, 10.5}},  // wound the other way
        {{40, 2}, {60, 70}, {10, 25}, {70, 25}, {20, 70}}},
       {},
       0x612d962b9de319cbull},
      {"taller_than_a_strip",
       70,
       150,
       {0, 0, 70, 150},
       {{{2.5, 1.5}, {20.5, 1.5}, {67.3, 148.2}, {49.3, 148.9}}},
       {},
       0xe7bcc45c31340b47ull},
      {"wider_than_64_words",
       4300,
       8,
       {0, 0, 4300, 8},
       {{{0.5, 1.5}, {4299.5, 0.5}, {4290.5, 7.5}, {3.5, 6.5}}},
       {},
       0x8ffa6b71c37e3e57ull},
      {"clipped_on_every_side",
       60,
       40,
       {7, 5, 50, 33},
       {{{-20, 2.5}, {58.5, 10.2}, {30.3, 70}}},
       {},
       0xd02b4893dab8af63ull},
      {"hairline", 260, 50, {0, 0, 260, 50}, {}, wave, 0xeedf5aab5febfbefull},
  };
}

// Premultiplied pixels of every kind under the shapes, alpha first in each word.
std::vector<std::uint32_t> backdrop(int width, int height) {
  std::vector<std::uint32_t> px(std::size_t(width) * height);
  std::uint32_t seed = 12345;
  for (auto& p : px) {
    seed = seed * 1664525u + 1013904223u;
    const std::uint32_t a = (seed >> 24) % 3 == 0 ? 255 : seed >> 24;
    const auto channel = [&](int shift) { return ((seed >> shift) & 0xff) * a / 255; };
    p = a << 24 | channel(3) << 16 | channel(9) << 8 | channel(15);
  }
  return px;
}

std::vector<std::uint32_t> draw(const FillCase& c, std::vector<std::uint32_t> pixels, Color colour) {
  CoverageRaster raster;
  raster.begin(c.clip);
  for (const auto& loop : c.loops) raster.add_polygon(loop);
  if (!c.hairline.empty()) render::add_round_stroke(raster, c.hairline, 0.5, 0.1);
  raster.fill(PixelTarget{pixels.data(), c.width, c.width, c.height}, colour);
  return pixels;
}

// The coverage of every pixel of `c`'s polygons as an area and a cover per pixel give it,
// one scalar sum at a time: each edge leaves in each pixel of a row the area it covers right
// of the edge there, and in every pixel after those its whole height. Edges are clipped and
// walked down their rows as the raster does, so only the order of the float sums differs.
std::vector<std::uint8_t> reference_coverage(const FillCase& c) {
  struct Cell {
    float area = 0, cover = 0;
  };
  const PixelBox& clip = c.clip;
  // Past the right side of the clip by two: an edge on that side crosses into the next pixel.
  const int columns = clip.x1 + 2;
  std::vector<Cell> cells(std::size_t(columns) * c.height);
  const double left = clip.x0, right = clip.x1;
  const auto walk = [&](Point a, Point b) {
    const float dir = b.y > a.y ? 1.0f : -1.0f;
    if (b.y < a.y) std::swap(a, b);
    const double dxdy = (b.x - a.x) / (b.y - a.y);
    double x = a.x;
    for (int row = int(std::floor(a.y)); row < b.y; ++row) {
      const double dy = std::min(row + 1.0, b.y) - std::max(double(row), a.y);
      const double x_next = std::clamp(x + dxdy * dy, left, right);
      Cell* line = &cells[std::size_t(row) * columns];
      const float d = float(dy) * dir, from = float(x), to = float(x_next);
      const float lo = std::min(from, to), hi = std::max(from, to);
      const int i0 = int(std::floor(lo)), i1 = std::max(int(std::ceil(hi)), i0 + 1);
      if (i1 == i0 + 1) {
        const float mid = 0.5f * (from + to) - float(i0);
        line[i0].area += d * (1.0f - mid);
        line[i0].cover += d;
      } else {
        // Across several pixels: the area right of the edge grows by `s` a pixel between the
        // triangles at its two ends.
        const float s = 1.0f / (hi - lo), lo_frac = lo - float(i0), hi_frac = hi - float(i1) + 1.0f;
        const float a0 = 0.5f * s * (1.0f - lo_frac) * (1.0f - lo_frac), am = 0.5f * s * hi_frac * hi_frac;
        line[i0].area += d * a0;
        line[i0].cover += d * a0;
        float a_last = a0;  // the area left of the edge's part before its last pixel, per unit height
        if (i1 > i0 + 2) {
          const float a1 = s * (1.5f - lo_frac);
          line[i0 + 1].area += d * (a1 - a0);
          line[i0 + 1].cover += d * (a1 - a0);
          for (int i = i0 + 2; i < i1 - 1; ++i) {
            line[i].area += d * s;
            line[i].cover += d * s;
          }
          a_last = a1 + float(i1 - i0 - 3) * s;
        }
        line[i1 - 1].area += d * (1.0f - a_last - am);
        line[i1 - 1].cover += d * (1.0f - a_last);
      }
      x = x_next;
    }
  };
  // Edges are cut to the clip's rows; a part left of the clip carries its winding to the
  // whole row as a vertical edge on its left side, a part right of it reaches no pixel.
  const auto add = [&](Point a, Point b) {
    const auto x_at = [&](double y) { return a.x + (b.x - a.x) * (y - a.y) / (b.y - a.y); };
    const double top = clip.y0, bottom = clip.y1;
    if (a.y == b.y || std::max(a.y, b.y) <= top || std::min(a.y, b.y) >= bottom) return;
    const double ya = std::clamp(a.y, top, bottom), yb = std::clamp(b.y, top, bottom);
    const Point ca{ya == a.y ? a.x : x_at(ya), ya}, cb{yb == b.y ? b.x : x_at(yb), yb};
    if (ca.y == cb.y) return;
    std::vector<Point> pieces{ca};
    for (double side : ca.x < cb.x ? std::array{left, right} : std::array{right, left}) {
      if ((ca.x - side) * (cb.x - side) < 0.0) {
        pieces.push_back({side, ca.y + (cb.y - ca.y) * (side - ca.x) / (cb.x - ca.x)});
      }
    }
    pieces.push_back(cb);
    for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
      const Point p = pieces[i], q = pieces[i + 1];
      const double mid = (p.x + q.x) / 2.0;
      if (p.y == q.y || mid >= right) continue;
      if (mid < left) {
        walk({left, p.y}, {left, q.y});
      } else {
        walk({std::clamp(p.x, left, right), p.y}, {std::clamp(q.x, left, right), q.y});
      }
    }
  };
  for (const auto& loop : c.loops) {
    for (std::size_t i = 0; i < loop.size(); ++i) add(loop[i], loop[(i + 1) % loop.size()]);
  }
  std::vector<std::uint8_t> coverage(std::size_t(c.width) * c.height);
  for (int y = clip.y0; y < clip.y1; ++y) {
    float winding = 0;
    for (int x = 0; x < clip.x1; ++x) {
      const Cell& cell = cells[std::size_t(y) * columns + x];
      const float w = std::min(std::abs(winding + cell.area), 1.0f);
      if (x >= clip.x0) coverage[std::size_t(y) * c.width + x] = std::uint8_t(w * 255.0f + 0.5f);
      winding += cell.cover;
    }
  }
  return coverage;
}

// How many bytes of `coverage` (white over nothing: the coverage in every channel) differ
// from the reference `want`; none, and a failure naming it, at the first that differs by
// more than one.
std::optional<std::size_t> moved_from(const std::vector<std::uint32_t>& coverage, const std::vector<std::uint8_t>& want,
                                      int width) {
  std::size_t moved = 0;
  for (std::size_t i = 0; i < want.size(); ++i) {
    const int got = int(coverage[i] >> 24);
    if (std::abs(got - want[i]) > 1) {
      ADD_FAILURE() << "pixel " << i % width << "," << i / width << ": " << got << " against " << int(want[i]);
      return std::nullopt;
    }
    moved += got != want[i];
  }
  return moved;
}

std::uint64_t fnv1a(const std::vector<std::uint32_t>& px) {
  std::uint64_t h = 1469598103934665603ull;
  for (std::uint32_t p : px) {
    for (int i = 0; i < 4; ++i) h = (h ^ ((p >> (8 * i)) & 0xff)) * 1099511628211ull;
  }
  return h;
}

// One pixel's source-over of `ink` at `coverage`, channel by channel, rounded as pixman does.
std::uint32_t over(std::uint32_t ink, std::uint32_t coverage, std::uint32_t below) {
  const auto mul = [](std::uint32_t x, std::uint32_t a) {
    const std::uint32_t t = x * a + 0x80;
    return (t + (t >> 8)) >> 8;
  };
  const std::uint32_t keep = 255 - mul(ink >> 24, coverage);
  std::uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    out |= (mul((ink >> shift) & 0xff, coverage) + mul((below >> shift) & 0xff, keep)) << shift;
  }
  return out;
}

void PrintTo(const FillCase& c, std::ostream* os) { *os << c.name; }

class CoverageRasterFill : public testing::TestWithParam<FillCase> {};

// Opaque white over nothing leaves each pixel's coverage in its alpha; that image is pinned
// to the fill's first results, and every colour over every kind of pixel must be that
// coverage composited one pixel at a time, to the byte.
TEST_P(CoverageRasterFill, IsItsCoverageCompositedPixelByPixel) {
  const FillCase& c = GetParam();
  const auto coverage = draw(c, std::vector<std::uint32_t>(std::size_t(c.width) * c.height), Color{1, 1, 1, 1});
  std::size_t covered = 0;
  for (std::uint32_t p : coverage) {
    ASSERT_EQ(p, (p >> 24) * 0x01010101u) << "white over nothing is grey";
    covered += p != 0;
  }
  EXPECT_GT(covered, 0u);
  EXPECT_EQ(fnv1a(coverage), c.coverage_hash) << std::hex << fnv1a(coverage);
  if (c.hairline.empty()) {
    // The running sum of changes of coverage adds the areas in another order than per-pixel
    // areas and covers do: a byte on a rounding boundary may move by one, and no further.
    const auto moved = moved_from(coverage, reference_coverage(c), c.width);
    ASSERT_TRUE(moved) << "a coverage byte moved by more than one";
    std::cout << *moved << " of " << covered << " covered bytes moved by one\n";
    EXPECT_LE(*moved * 50, covered) << *moved << " of " << covered << " bytes moved";
  }
  const auto below = backdrop(c.width, c.height);
  for (const Color colour : {kRed, kGlass, Color{0.3f, 0.9f, 0.6f, 0.02f}, Color{0, 0, 0, 1}, Color{1, 1, 1, 0.999f}}) {
    const auto drawn = draw(c, below, colour);
    const std::uint32_t ink = draw(FillCase{"", 1, 1, {0, 0, 1, 1}, {box(0, 0, 1, 1)}, {}, 0}, {0}, colour)[0];
    for (std::size_t i = 0; i < drawn.size(); ++i) {
      const std::uint32_t want = over(ink, coverage[i] >> 24, below[i]);
      ASSERT_EQ(drawn[i], want) << std::hex << "pixel " << std::dec << i % c.width << "," << i / c.width
                                << " colour alpha " << colour.a;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, CoverageRasterFill, testing::ValuesIn(fill_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Random polygons where the fill's short cuts meet: runs that end on, start at and cross
// 64-column words, gaps of every length between runs, edges beyond every side of the clip,
// slivers, shapes inside one pixel, vertices on pixel corners and windings that cancel or add
// up. Every coverage byte stays within one of the per-pixel reference, few move at all, and a
// translucent colour composites that coverage pixel by pixel.
TEST(CoverageRasterRandom, PolygonsKeepWithinOneOfTheReferenceAndCompositeItExactly) {
  std::mt19937 rng(2026);
  const auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
  const auto integer = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  std::size_t covered = 0, moved = 0;
  for (int n = 0; n < 300; ++n) {
    FillCase c{"random", integer(2, 300), integer(2, 70), {}, {}, {}, 0};
    c.clip = integer(0, 2) == 0
                 ? PixelBox{0, 0, c.width, c.height}
                 : PixelBox{integer(0, c.width / 3), integer(0, c.height / 3), integer(2 * c.width / 3 + 1, c.width),
                            integer(2 * c.height / 3 + 1, c.height)};
    // Where the points lie: the whole target and beyond it, a few pixels, or within one.
    const double reach = std::array{1.0, 4.0, 0.4 * c.width, 0.7 * c.width}[integer(0, 3)];
    const double cx = uniform(-10, c.width + 10), cy = uniform(-10, c.height + 10);
    for (int l = integer(1, 3); l > 0; --l) {
      std::vector<Point> loop;
      for (int k = integer(3, 8); k > 0; --k) {
        Point p{cx + uniform(-reach, reach), cy + uniform(-reach, reach) * c.height / c.width};
        // Some on pixel corners and edges, where a run starts or ends exactly.
        if (integer(0, 4) == 0) p = {std::round(p.x), std::round(p.y * 2) / 2};
        loop.push_back(p);
      }
      c.loops.push_back(std::move(loop));
    }
    SCOPED_TRACE(testing::Message() << "case " << n << ": " << c.width << "x" << c.height);
    const auto coverage = draw(c, std::vector<std::uint32_t>(std::size_t(c.width) * c.height), Color{1, 1, 1, 1});
    for (const std::uint32_t byte : coverage) {
      ASSERT_EQ(byte, (byte >> 24) * 0x01010101u) << "white over nothing is grey";
      covered += byte != 0;
    }
    const auto moved_here = moved_from(coverage, reference_coverage(c), c.width);
    ASSERT_TRUE(moved_here) << "a coverage byte moved by more than one";
    moved += *moved_here;
    const Color colour{float(uniform(0, 1)), float(uniform(0, 1)), float(uniform(0, 1)), float(uniform(0.01, 1))};
    const auto below = backdrop(c.width, c.height);
    const auto drawn = draw(c, below, colour);
    const std::uint32_t ink = draw(FillCase{"", 1, 1, {0, 0, 1, 1}, {box(0, 0, 1, 1)}, {}, 0}, {0}, colour)[0];
    for (std::size_t i = 0; i < drawn.size(); ++i) {
      ASSERT_EQ(drawn[i], over(ink, coverage[i] >> 24, below[i])) << "pixel " << i % c.width << "," << i / c.width;
    }
  }
  EXPECT_GT(covered, 10000u);
  EXPECT_LE(moved * 50, covered) << moved << " of " << covered << " bytes moved";
}

}  // namespace
