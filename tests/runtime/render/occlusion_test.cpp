#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <numbers>

#include "kavra_ui/render/cairo_replay.h"
#include "kavra_ui/text/text_renderer.h"

namespace {

using namespace kavra_ui;
using namespace kavra_ui::scene;
using render::CairoReplayer;
using render::Occlusion;
using render::Rasteriser;

constexpr int kWidth = 160;
constexpr int kHeight = 120;
constexpr Color kPaper{0.95f, 0.94f, 0.92f, 1};
constexpr Color kLand{0.85f, 0.83f, 0.78f, 1};
constexpr Color kRed{0.9f, 0.1f, 0.1f, 1};
constexpr Color kBlue{0.1f, 0.2f, 0.9f, 1};

// An image whose every pixel differs from its neighbours, so that a tile sampled a step off
// or a pixel left undrawn shows; `alpha` on every other pixel.
Image noise(std::uint32_t side, std::uint8_t seed, std::uint8_t alpha = 255) {
  std::vector<std::uint8_t> px(std::size_t(side) * side * 4);
  std::uint32_t state = 2654435761u * (seed + 1u);
  for (std::size_t i = 0; i < px.size(); i += 4) {
    state = state * 1664525u + 1013904223u;
    px[i] = std::uint8_t(state >> 24);
    px[i + 1] = std::uint8_t(state >> 16);
    px[i + 2] = std::uint8_t(state >> 8);
    px[i + 3] = (i / 4) % 2 == 0 ? 255 : alpha;
  }
  return *Image::from_rgba(side, side, std::move(px));
}

const Image& tile(int k) {
  static const std::vector<Image> tiles = [] {
    std::vector<Image> t;
    for (int i = 0; i < 8; ++i) t.push_back(noise(32, std::uint8_t(i)));
    return t;
  }();
  return tiles[k % tiles.size()];
}

void colour_rect(Scene& s, Color c, Rect r, const Affine& t = Affine::identity()) {
  s.fill(FillRule::NonZero, t, c, std::nullopt, r);
}

// A tile as the map lays it: the image scaled onto the cell, padded, bilinear.
void tile_rect(Scene& s, const Image& image, Rect r, const Affine& t = Affine::identity(), float alpha = 1.0f) {
  s.fill(FillRule::NonZero, t, ImageBrush{image, Extend::Pad, ImageQuality::Medium, alpha},
         Affine::translate(r.x0, r.y0) * Affine::scale(r.width() / image.width(), r.height() / image.height()), r);
}

// What lies under the occluders: a noisy image over the whole frame, and shapes that stick
// out of them.
void underlay(Scene& s) {
  tile_rect(s, noise(64, 99), Rect{-3.3, -2.6, kWidth + 4.1, kHeight + 3.7});
  colour_rect(s, kBlue, Rect{5.5, 70.25, 150.75, 80.5});
}

void placeholders_and_tiles(Scene& s) {
  // Cells at fractional offsets and scales near 1, each over its placeholder.
  const double offsets[] = {0.3, 0.5, 0.97, 0.02, 0.0, 0.999};
  const double scales[] = {1.0, 0.999, 1.001, 1.0039, 0.99, 1.01};
  for (int i = 0; i < 6; ++i) {
    const double x0 = 4 + (i % 3) * 52 + offsets[i], y0 = 3 + (i / 3) * 58 + offsets[5 - i];
    const double side = 48 * scales[i];
    const Rect cell{x0, y0, x0 + side, y0 + side};
    colour_rect(s, kLand, cell);
    tile_rect(s, tile(i), cell);
  }
}

void scales(Scene& s) {
  underlay(s);
  const double factors[] = {0.5, 0.77, 1.5, 2.3, 3.0};
  for (int i = 0; i < 5; ++i) {
    const double x0 = 2.4 + i * 31.3, y0 = 10.6 + i * 17.2;
    tile_rect(s, tile(i), Rect{x0, y0, x0 + 32 * factors[i] * 0.6, y0 + 32 * factors[i]});
  }
}

// A parent cell, an ancestor's quarter drawn over it, then children and a grandchild as
// loaded descendants are, at fractional and at whole seams.
void children_over_parents(Scene& s) {
  underlay(s);
  for (const auto [x0, y0, side] : {std::array<double, 3>{3.37, 4.61, 73.3}, std::array<double, 3>{82, 8, 64}}) {
    const Rect parent{x0, y0, x0 + side, y0 + side};
    colour_rect(s, kLand, parent);
    const Image& ancestor = tile(5);
    s.fill(FillRule::NonZero, Affine::identity(), ImageBrush{ancestor},
           Affine::translate(x0, y0) * Affine::scale(side / 16.0) * Affine::translate(-16, -16), parent);
    tile_rect(s, tile(0), parent);
    const double h = side / 2;
    for (int q = 0; q < 4; ++q) {
      const double cx = x0 + (q % 2) * h, cy = y0 + (q / 2) * h;
      tile_rect(s, tile(q + 1), Rect{cx, cy, cx + h, cy + h});
    }
    tile_rect(s, tile(7), Rect{x0 + h / 2, y0 + h / 2, x0 + h, y0 + h});
  }
  // On whole pixels, scaled: the child over the right half leaves the parent a narrower box.
  tile_rect(s, tile(6), Rect{10, 80, 74, 117});
  tile_rect(s, tile(1), Rect{42, 80, 74, 117});
  tile_rect(s, tile(2), Rect{10, 101, 26, 117});
}

void clipped_layer(Scene& s) {
  underlay(s);
  colour_rect(s, kRed, Rect{12, 14, 18, 40});  // inside the tile, outside the clip
  colour_rect(s, kRed, Rect{40, 40, 60, 60});  // inside both: hidden
  s.push_layer(BlendMode{}, 1.0f, Affine::translate(0.5, 0), Rect{20, 10.25, 100.25, 90.5});
  s.push_layer(BlendMode{}, 1.0f, Affine::identity(), Rect{0, 0, 110.4, 200});
  tile_rect(s, tile(2), Rect{8.2, 6.7, 120.9, 100.1});
  s.pop_layer();
  s.pop_layer();
}

// Inside a layer drawn as a group, an opaque tile hides nothing: the group is laid over what
// lies below at the layer's opacity, or blended, or cut by a round clip.
void group_layers(Scene& s) {
  underlay(s);
  colour_rect(s, kRed, Rect{30, 30, 40, 40});
  colour_rect(s, kRed, Rect{100, 30, 110, 40});
  s.push_layer(BlendMode{}, 0.6f, Affine::identity(), Rect{0, 0, kWidth, kHeight});
  colour_rect(s, kBlue, Rect{20, 20, 50, 50});
  tile_rect(s, tile(1), Rect{10.5, 10.5, 70.5, 70.5});
  s.pop_layer();
  s.push_layer(BlendMode{Mix::Multiply}, 1.0f, Affine::identity(), Rect{0, 0, kWidth, kHeight});
  tile_rect(s, tile(2), Rect{90.5, 10.5, 150.5, 70.5});
  s.pop_layer();
  s.push_layer(BlendMode{}, 1.0f, Affine::identity(), Circle{{50, 90}, 28});
  tile_rect(s, tile(3), Rect{20, 60, 80, 118});
  s.pop_layer();
}

// Fills that are not opaque everywhere, or not a box of device pixels, hide nothing.
void not_occluders(Scene& s) {
  underlay(s);
  colour_rect(s, kRed, Rect{10, 10, 20, 20});
  tile_rect(s, noise(16, 3, 250), Rect{2.5, 2.5, 50.5, 50.5});                     // one pixel in two translucent
  tile_rect(s, tile(1), Rect{52.5, 2.5, 100.5, 50.5}, Affine::identity(), 0.99f);  // faded
  colour_rect(s, Color{0.2f, 0.6f, 0.3f, 0.99f}, Rect{102.5, 2.5, 150.5, 50.5});   // translucent
  tile_rect(s, tile(2), Rect{-20, -20, 20, 20}, Affine::translate(40, 85) * Affine::rotate(0.3));
  tile_rect(s, tile(3), Rect{0, 0, 30, 30}, Affine::translate(130, 60) * Affine::rotate(std::numbers::pi / 2));
  s.fill(FillRule::NonZero, Affine::identity(), ImageBrush{tile(4), Extend::Repeat}, Affine::scale(0.9),
         Rect{60, 60, 100, 110});
}

// Occluders of other kinds: an opaque colour, a mirrored tile, a tile whose image is turned
// within its box, and an occluder covering only the lower bands.
void other_occluders(Scene& s) {
  underlay(s);
  colour_rect(s, kRed, Rect{12, 12, 30, 30});
  colour_rect(s, kRed, Rect{80, 100, 90, 110});
  colour_rect(s, Color{0.3f, 0.5f, 0.2f, 1}, Rect{8.7, 8.2, 48.4, 48.9});
  tile_rect(s, tile(1), Rect{-40, 0, 0, 40}, Affine::translate(100.3, 6.6) * Affine::scale(-1, 1));
  s.fill(FillRule::NonZero, Affine::identity(), ImageBrush{tile(2)},
         Affine::translate(130, 20) * Affine::rotate(0.7) * Affine::scale(1.3), Rect{110.5, 4.5, 155.5, 50.5});
  tile_rect(s, tile(3), Rect{-10, 92.5, kWidth + 10, 117.5});
}

// Elements of every kind under later opaque fills, wholly or in part (turned ones among
// them), a broken one too, all at scale 2 as a HiDPI frame draws them.
void partly_hidden(Scene& s) {
  static text::TextRenderer text;
  const Affine hidpi = Affine::scale(2);
  underlay(s);
  s.fill(FillRule::NonZero, hidpi, kRed, std::nullopt,
         Path::polyline(std::vector<Point>{{5, 5}, {30, 8}, {22, 30}, {3, 20}}, true));
  s.fill(FillRule::NonZero, hidpi, kBlue, std::nullopt,
         Path::polyline(std::vector<Point>{{8, 20}, {30, 22}, {20, 44}}, true));
  s.fill(FillRule::NonZero, hidpi * Affine::translate(20, 30) * Affine::rotate(0.4), kRed, std::nullopt,
         Rect{-8, -8, 8, 8});
  s.fill(FillRule::NonZero, hidpi, ImageBrush{tile(4)}, Affine::translate(12, 4) * Affine::rotate(-0.2),
         Rect{12.5, 4.5, 40.5, 50.5});
  s.fill(FillRule::NonZero, hidpi * Affine::translate(26, 27) * Affine::rotate(-0.2), ImageBrush{tile(5)},
         Affine::translate(-14, -23), Rect{-14, -23, 14, 23});
  s.fill(FillRule::EvenOdd, hidpi, kBlue, std::nullopt, Rect{40.3, 3.3, 70.6, 45.1});
  s.stroke(StrokeStyle::round(3.0), hidpi, kBlue, std::nullopt, Line{{14, 14}, {20, 18}});
  s.stroke(StrokeStyle::round(3.0), hidpi, kBlue, std::nullopt, Line{{14, 40}, {60, 52}});
  text.draw_text(s, hidpi * Affine::translate(45, 14), "Hidden", 8.0f, kRed);
  s.fill(FillRule::NonZero, hidpi, Color{NAN, 0, 0, 1}, std::nullopt, Rect{16, 16, 18, 18});
  tile_rect(s, tile(0), Rect{1.3, 2.7, 38.4, 32.2}, hidpi);
  tile_rect(s, tile(1), Rect{36.1, 1.2, 85.0, 40.6}, hidpi);
}

// Occluders far larger than the frame, one beyond what fixed point holds.
void huge(Scene& s) {
  underlay(s);
  colour_rect(s, kRed, Rect{10, 10, 20, 20});
  colour_rect(s, kLand, Rect{-1e6, -1e6, 1e6, 60});
  tile_rect(s, tile(1), Rect{-1e7, 60.5, 1e7, 1e7});
}

struct Case {
  const char* name;
  std::function<void(Scene&)> build;
  std::size_t hidden;  // elements wholly under later occluders
};

struct Frame {
  std::vector<std::uint8_t> bytes;
  render::ReplayStats stats;
};

Frame replay(const Scene& scene, Rasteriser rasteriser, unsigned threads, Occlusion occlusion) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
  cairo_t* cr = cairo_create(surface);
  CairoReplayer replayer(rasteriser, threads, occlusion);
  Frame frame;
  frame.stats = replayer.replay(cr, scene, kPaper);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  frame.bytes.assign(data, data + std::size_t(cairo_image_surface_get_stride(surface)) * kHeight);
  cairo_surface_destroy(surface);
  return frame;
}

class Occluders : public testing::TestWithParam<Case> {};

// Leaving undrawn what later opaque fills paint over changes no byte of the frame, in one
// pass or in bands, whoever scan-converts the shapes; what lies wholly under them is counted
// as hidden, the same in bands as in one pass.
TEST_P(Occluders, LeaveEveryByteAsDrawingEverything) {
  Scene s;
  GetParam().build(s);
  for (Rasteriser rasteriser : {Rasteriser::Coverage, Rasteriser::Cairo}) {
    for (unsigned threads : {1u, 4u}) {
      const std::string where =
          std::string(rasteriser == Rasteriser::Coverage ? "coverage" : "cairo") + ", " + std::to_string(threads);
      const Frame all = replay(s, rasteriser, threads, Occlusion::Draw);
      const Frame skipping = replay(s, rasteriser, threads, Occlusion::Skip);
      EXPECT_EQ(all.stats.hidden, 0u) << where;
      EXPECT_EQ(skipping.stats.hidden, GetParam().hidden) << where;
      EXPECT_EQ(skipping.stats.culled, all.stats.culled) << where;
      EXPECT_EQ(skipping.stats.skipped, all.stats.skipped) << where;
      EXPECT_EQ(skipping.stats.drawn + skipping.stats.hidden, all.stats.drawn) << where;
      ASSERT_EQ(skipping.bytes.size(), all.bytes.size());
      std::size_t differ = 0, first = 0;
      for (std::size_t i = 0; i < all.bytes.size(); ++i) {
        if (skipping.bytes[i] != all.bytes[i] && differ++ == 0) first = i;
      }
      EXPECT_EQ(differ, 0u) << where << ": first at pixel " << first / 4 % kWidth << "," << first / 4 / kWidth;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Scenes, Occluders,
                         testing::Values(Case{"placeholders_and_tiles", placeholders_and_tiles, 0},
                                         Case{"scales", scales, 0},
                                         Case{"children_over_parents", children_over_parents, 3},
                                         Case{"clipped_layer", clipped_layer, 1}, Case{"group_layers", group_layers, 0},
                                         Case{"not_occluders", not_occluders, 0},
                                         Case{"other_occluders", other_occluders, 2},
                                         Case{"partly_hidden", partly_hidden, 3}, Case{"huge", huge, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
