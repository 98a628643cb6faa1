/*
 * Tests tile selection and map drawing. visible_tiles turns a centre, fractional zoom, screen
 * anchor and map rectangle into a row-major grid of tile cells. draw_tiles paints those cells from
 * loaded tiles, their loaded ancestors or their descendants, and draw_tile_image and the map view
 * conversions are checked separately. Drawing tests put flat-colour images straight into a
 * worker-less layer, render a 256 × 256 frame offscreen and sample pixels to see which part of
 * which tile landed where.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "app/paint/map_view.h"
#include "kavra_ui/render/offscreen_renderer.h"
#include "kavra_ui/sync/channel.h"
#include "tiles/tile_grid.h"

namespace {

using namespace maps;
using kavra_ui::scene::Affine;
using kavra_ui::scene::Point;
using kavra_ui::scene::Rect;
using kavra_ui::scene::Scene;

struct ZoomCase {
  double zoom;
  std::uint8_t z;
  double cell;
};

class TileZoom : public testing::TestWithParam<ZoomCase> {};

TEST_P(TileZoom, PicksTheRoundedZoomAndScalesItsCells) {
  const auto& c = GetParam();
  // The third argument is the screen point where the centre appears, here the middle of the 1280 ×
  // 800 map.
  const auto cells = visible_tiles({48.1371, 11.5754}, c.zoom, {640, 400}, {0, 0, 1280, 800});
  ASSERT_FALSE(cells.empty());
  for (const auto& cell : cells) {
    EXPECT_EQ(cell.key.z, c.z);
    EXPECT_NEAR(cell.x1 - cell.x0, c.cell, 0.05);
    EXPECT_NEAR(cell.y1 - cell.y0, c.cell, 0.05);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, TileZoom,
                         testing::Values(ZoomCase{14.4, 14, 337.8}, ZoomCase{14.5, 15, 181.0},
                                         ZoomCase{19.6, 19, 388.0}, ZoomCase{-1.0, 0, 128.0},
                                         ZoomCase{-0.6, 0, 168.9}));  // -0.6 rounds to -1

TEST(VisibleTiles, CoverTheMapRowMajorWithOneSpareRowAndColumn) {
  const Rect map{0, 0, 1280, 800};
  const auto cells = visible_tiles({48.1371, 11.5754}, 14.4, {640, 400}, map);
  const double cell = cells.front().x1 - cells.front().x0;
  // With 337.8-pixel cells there are ceil(1280 / 337.8) + 2 = 6 columns and ceil(800 / 337.8) + 2
  // = 5 rows, 30 cells in all.
  const auto cols = static_cast<std::size_t>(std::ceil(1280 / cell)) + 2;
  const auto rows = static_cast<std::size_t>(std::ceil(800 / cell)) + 2;
  ASSERT_EQ(cells.size(), cols * rows);
  EXPECT_LE(cells.front().x0, map.x0);
  EXPECT_LE(cells.front().y0, map.y0);
  EXPECT_GE(cells.back().x1, map.x1);
  EXPECT_GE(cells.back().y1, map.y1);
  for (std::size_t i = 1; i < cells.size(); ++i) {
    const auto& a = cells[i - 1];
    const auto& b = cells[i];
    // Every cols-th cell starts a new row one tile lower, with its top meeting the previous
    // bottom. Other cells step one column east and abut.
    if (i % cols == 0) {
      EXPECT_EQ(b.key.y, a.key.y + 1);
      EXPECT_NEAR(b.y0, a.y1, 1e-6);
    } else {
      EXPECT_EQ(b.key.y, a.key.y);
      EXPECT_EQ(b.key.x, a.key.x + 1);
      EXPECT_NEAR(b.x0, a.x1, 1e-6);
    }
  }
  // The centre of the view lies in the cell of the centre's tile.
  const auto centre = latlon_to_tile(14, 48.1371, 11.5754);
  const auto hit = std::ranges::find_if(
      cells, [](const VisibleTile& c) { return c.x0 <= 640 && 640 < c.x1 && c.y0 <= 400 && 400 < c.y1; });
  ASSERT_NE(hit, cells.end());
  EXPECT_EQ(hit->key, (TileKey{14, centre.x, centre.y}));
}

// At zoom 0 the single tile repeats across the map. At zoom 3 there are 8 columns: 40 pixels west
// of a centre at longitude -179.9 wraps to column 7, and 40 pixels east of 179.9 wraps to column
// 0.
TEST(VisibleTiles, WrapEastAndWest) {
  const auto world = visible_tiles({0, 0}, 0.0, {640, 400}, {0, 0, 1280, 800});
  ASSERT_GT(world.size(), 4u);
  for (const auto& c : world) EXPECT_EQ(c.key, (TileKey{0, 0, 0}));

  const auto west = visible_tiles({10, -179.9}, 3.0, {640, 400}, {0, 0, 1280, 800});
  const auto dateline = std::ranges::find_if(west, [](const VisibleTile& c) { return c.x0 <= 600 && 600 < c.x1; });
  ASSERT_NE(dateline, west.end());
  EXPECT_EQ(dateline->key.x, 7u) << "west of column 0 lies column 2^z - 1";
  const auto east = visible_tiles({10, 179.9}, 3.0, {640, 400}, {0, 0, 1280, 800});
  const auto beyond = std::ranges::find_if(east, [](const VisibleTile& c) { return c.x0 <= 680 && 680 < c.x1; });
  ASSERT_NE(beyond, east.end());
  EXPECT_EQ(beyond->key.x, 0u);
}

// At zoom 1 the world is two rows, 512 pixels tall. Centred at latitude 84 its top lies inside the
// map. A map far below the world, or an anchor 100000 pixels off either way, yields no cells.
TEST(VisibleTiles, NoRowsBeyondThePoles) {
  const auto cells = visible_tiles({84.0, 0}, 1.0, {640, 400}, {0, 0, 1280, 800});
  ASSERT_FALSE(cells.empty());
  double top = 1e9;
  for (const auto& c : cells) {
    EXPECT_LT(c.key.y, 2u);
    top = std::min(top, c.y0);
  }
  EXPECT_GT(top, 0.0) << "the world's top edge lies inside the map";
  EXPECT_TRUE(visible_tiles({0, 0}, 2.0, {640, 400}, {0, 5000, 1280, 5800}).empty());
  // A map taller than the whole world (8 rows against 2): the world lies below the map, or
  // inside it, and only its own two rows ever show.
  EXPECT_TRUE(visible_tiles({0, 0}, 1.0, {640, 100000}, {0, 0, 1280, 2000}).empty());
  EXPECT_TRUE(visible_tiles({0, 0}, 1.0, {640, -100000}, {0, 0, 1280, 2000}).empty());
  // With the anchor at y 1000 the rows start at 1000 - 256 = 744 and at 1000. With 1280 / 256 + 2
  // = 7 columns that makes the 14 cells counted below.
  for (const auto& c : visible_tiles({0, 0}, 1.0, {640, 1000}, {0, 0, 1280, 2000})) {
    EXPECT_EQ(c.y0, c.key.y == 0 ? 744.0 : 1000.0);
  }
  EXPECT_EQ(visible_tiles({0, 0}, 1.0, {640, 1000}, {0, 0, 1280, 2000}).size(), 2u * 7u);
}

// At zoom -40, z clamps to 0 and cells become vanishingly small, yet the count stays non-zero and
// at most 1026.
TEST(VisibleTiles, AVeryLowZoomStaysBounded) {
  const auto cells = visible_tiles({0, 0}, -40.0, {640, 400}, {0, 0, 1280, 800});
  EXPECT_FALSE(cells.empty());
  EXPECT_LE(cells.size(), 1026u);
}

// --- Drawing -------------------------------------------------------------------------

constexpr std::array<std::uint8_t, 4> kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255}, kBlue{0, 0, 255, 255},
    kYellow{255, 255, 0, 255}, kWhite{255, 255, 255, 255}, kBlack{0, 0, 0, 255};

// Each quarter has its own colour, so a sampled pixel shows which quarter of a parent was scaled
// into view.
kavra_ui::Image quadrants() {  // red, green on top; blue, yellow below
  std::vector<std::uint8_t> px(256 * 256 * 4);
  for (int y = 0; y < 256; ++y) {
    for (int x = 0; x < 256; ++x) {
      const auto& c = y < 128 ? (x < 128 ? kRed : kGreen) : (x < 128 ? kBlue : kYellow);
      std::memcpy(&px[(y * 256 + x) * 4], c.data(), 4);
    }
  }
  // from_rgba's result is dereferenced directly; the vector is sized 256 × 256 × 4 to match the
  // dimensions given.
  return *kavra_ui::Image::from_rgba(256, 256, std::move(px));
}

kavra_ui::Image solid(std::array<std::uint8_t, 4> c) {
  std::vector<std::uint8_t> px(256 * 256 * 4);
  for (std::size_t i = 0; i < px.size(); i += 4) std::memcpy(&px[i], c.data(), 4);
  return *kavra_ui::Image::from_rgba(256, 256, std::move(px));
}

// Mid grey, which the placeholder test reads back as 128, 128, 128, 255.
constexpr kavra_ui::scene::Color kPlaceholder{0.5f, 0.5f, 0.5f, 1};

// A 256 × 256 frame that shows exactly one tile at its own zoom.
class TileDrawing : public testing::Test {
 protected:
  TileLayer layer = tile_layer_without_worker();
  MapModel model = default_model();

  // Centres on the middle pixel of the tile at its own zoom, so with the 256-pixel frame anchored
  // at (128, 128) that tile exactly fills the frame. For example, column x spans pixels 256x to
  // 256x + 256, so its centre is 256x + 128.
  void look_at(TileKey key) {
    model.center = unproject_px((key.x + 0.5) * 256, (key.y + 0.5) * 256, key.z);
    model.zoom = key.z;
  }
  // Adds the image to the tile map and appends its key to lru, keeping the two in step.
  void load(TileKey key, kavra_ui::Image image) {
    layer.tiles.emplace(key, std::move(image));
    layer.lru.push_back(key);
  }
  // Renders over a transparent background, so untouched pixels read 0, 0, 0, 0. When drew is given
  // it receives draw_tiles' result.
  kavra_ui::render::RgbaFrame draw(bool* drew = nullptr) {
    Scene scene;
    const bool any = draw_tiles(scene, Affine::identity(), {0, 0, 256, 256}, layer, model, kPlaceholder, {128, 128});
    if (drew != nullptr) *drew = any;
    auto r = *kavra_ui::render::OffscreenRenderer::create(256, 256);
    return r.render_resilient(scene, {0, 0, 0, 0});
  }
  static std::array<std::uint8_t, 4> at(const kavra_ui::render::RgbaFrame& f, int x, int y) {
    std::array<std::uint8_t, 4> c;
    std::memcpy(c.data(), &f.pixels[(y * 256 + x) * 4], 4);
    return c;
  }
  // Every pixel of the square at least 2 pixels inside its edges has the colour.
  static void expect_square(const kavra_ui::render::RgbaFrame& f, int x0, int y0, int x1, int y1,
                            std::array<std::uint8_t, 4> colour) {
    // Stays 2 pixels inside the edges and samples every third pixel. ASSERT_EQ stops at the first
    // wrong pixel and reports its coordinates.
    for (int y = y0 + 2; y < y1 - 2; y += 3) {
      for (int x = x0 + 2; x < x1 - 2; x += 3) {
        ASSERT_EQ(at(f, x, y), colour) << x << "," << y;
      }
    }
  }
};

// Its zoom-15 children are (2x + i, 2y + j) for i and j each 0 or 1.
constexpr TileKey kParent{14, 8719, 5687};

struct QuadrantCase {
  std::uint32_t i, j;
  std::array<std::uint8_t, 4> colour;
};

class ParentStandsIn : public TileDrawing, public testing::WithParamInterface<QuadrantCase> {};

// Only the parent is loaded, yet viewing child (i, j) reports a draw and fills the frame with that
// quarter's colour. i picks the column and j the row, so (1, 0) is the green top right.
TEST_P(ParentStandsIn, WithExactlyTheMatchingQuadrant) {
  const auto& c = GetParam();
  load(kParent, quadrants());
  look_at({15, kParent.x * 2 + c.i, kParent.y * 2 + c.j});
  bool drew = false;
  const auto f = draw(&drew);
  EXPECT_TRUE(drew);
  expect_square(f, 0, 0, 256, 256, c.colour);
}

INSTANTIATE_TEST_SUITE_P(Quadrants, ParentStandsIn,
                         testing::Values(QuadrantCase{0, 0, kRed}, QuadrantCase{1, 0, kGreen},
                                         QuadrantCase{0, 1, kBlue}, QuadrantCase{1, 1, kYellow}));

// Two levels down, 4x + 3 and 4y + 0 pick the top-right sixteenth, which lies inside the green
// quarter.
TEST_F(TileDrawing, GrandparentShowsItsSixteenthOfTheImage) {
  load(kParent, quadrants());
  look_at({16, kParent.x * 4 + 3, kParent.y * 4 + 0});  // top-right sixteenth: green
  const auto f = draw();
  expect_square(f, 0, 0, 256, 256, kGreen);
}

// Two of the four children are loaded: white takes the top-left quarter and black the
// bottom-right. Where the other two children are missing, the parent's green shows.
TEST_F(TileDrawing, LoadedChildrenDrawOverTheParentsQuarter) {
  load(kParent, quadrants());
  const TileKey wanted{15, kParent.x * 2 + 1, kParent.y * 2};  // the green quarter
  load({16, wanted.x * 2, wanted.y * 2}, solid(kWhite));
  load({16, wanted.x * 2 + 1, wanted.y * 2 + 1}, solid(kBlack));
  look_at(wanted);
  bool drew = false;
  const auto f = draw(&drew);
  EXPECT_TRUE(drew);
  expect_square(f, 0, 0, 128, 128, kWhite);
  expect_square(f, 128, 128, 256, 256, kBlack);
  expect_square(f, 128, 0, 256, 128, kGreen);
  expect_square(f, 0, 128, 128, 256, kGreen);
}

TEST_F(TileDrawing, OwnTileWinsOverItsParent) {
  load(kParent, quadrants());
  const TileKey own{15, kParent.x * 2, kParent.y * 2};
  load(own, solid(kBlack));
  look_at(own);
  expect_square(draw(), 0, 0, 256, 256, kBlack);
}

// Nothing is loaded but a request channel is attached. draw_tiles reports no draw, paints the
// placeholder and sends one Fetch per visible cell, in visible_tiles' row-major order.
TEST_F(TileDrawing, NothingLoadedShowsThePlaceholderAndRequestsRowMajor) {
  auto [req_tx, req_rx] = kavra_ui::sync::channel<TileRequest>();
  auto [rep_tx, rep_rx] = kavra_ui::sync::channel<TileReply>();
  layer.requests = req_tx;
  layer.replies = std::move(rep_rx);
  const TileKey key{15, 17439, 11375};
  look_at(key);
  // Starts true so the check proves draw_tiles set it to false.
  bool drew = true;
  const auto f = draw(&drew);
  EXPECT_FALSE(drew);
  expect_square(f, 0, 0, 256, 256, {128, 128, 128, 255});

  std::vector<TileKey> asked;
  // Drains the channel until try_recv yields something other than a TileRequest.
  while (true) {
    auto got = req_rx.try_recv();
    if (!std::holds_alternative<TileRequest>(got)) break;
    asked.push_back(std::get<TileRequest::Fetch>(std::get<TileRequest>(got).value).key);
  }
  std::vector<TileKey> expected;
  for (const auto& c : visible_tiles(model.center, model.zoom, {128, 128}, {0, 0, 256, 256})) {
    expected.push_back(c.key);
  }
  EXPECT_EQ(asked, expected);
  EXPECT_NE(std::ranges::find(asked, key), asked.end());
}

// At zoom 2 with centre latitude 84.9 the world begins below pixel row 2. That pixel keeps the
// transparent background, while one inside the world gets the placeholder.
TEST_F(TileDrawing, BeyondThePoleKeepsWhatWasThere) {
  model.center = {84.9, 0};
  model.zoom = 2;
  const auto f = draw();
  EXPECT_EQ(at(f, 128, 2), (std::array<std::uint8_t, 4>{0, 0, 0, 0})) << "north of the world";
  EXPECT_EQ(at(f, 128, 250), (std::array<std::uint8_t, 4>{128, 128, 128, 255}));
}

// The last argument allows two levels, but the checks below show a tile at zoom 20 is never used,
// whether the search starts at 18 or at 19.
TEST_F(TileDrawing, DescendantDepthFollowsTheZoomLimit) {
  const auto children_drawn = [&](TileKey key) {
    Scene scene;
    return draw_loaded_descendants(scene, Affine::identity(), layer, key, {0, 0, 256, 256}, 2);
  };
  // Only grandchildren are loaded below each of these keys.
  load({19, 0, 0}, solid(kWhite));          // grandchild of (17, 0, 0)
  load({19, 4 * 5, 4 * 5}, solid(kWhite));  // would be a grandchild of (17, 5, 5)
  EXPECT_TRUE(children_drawn({17, 0, 0}));
  load({18, 2 * 7, 2 * 7}, solid(kWhite));
  EXPECT_TRUE(children_drawn({17, 7, 7}));
  // At 18 the grandchildren would be at 20: only one level is looked at.
  load({20, 400, 400}, solid(kWhite));
  EXPECT_FALSE(children_drawn({18, 100, 100}));
  load({20, 0, 0}, solid(kWhite));
  EXPECT_FALSE(children_drawn({19, 0, 0})) << "nothing below the last zoom";

  // Children (10,0,0) and (10,1,1) fill the top-left and bottom-right quarters of the 100 × 100
  // rect, the second at {50, 50, 100, 100}. (11,0,0), under a loaded child, adds no third
  // operation. A zero-width rect draws nothing and returns false.
  Scene scene;
  load({10, 0, 0}, solid(kWhite));
  load({10, 1, 1}, solid(kWhite));
  load({11, 0, 0}, solid(kWhite));  // grandchild level must not be reached
  EXPECT_TRUE(draw_loaded_descendants(scene, Affine::identity(), layer, {9, 0, 0}, {0, 0, 100, 100}, 2));
  ASSERT_EQ(scene.elements().size(), 2u);
  const auto& second = std::get<kavra_ui::scene::FillOp>(scene.elements()[1]);
  EXPECT_EQ(std::get<Rect>(second.shape), (Rect{50, 50, 100, 100}));
  EXPECT_FALSE(draw_loaded_descendants(scene, Affine::identity(), layer, {9, 0, 0}, {0, 0, 0, 100}, 2));
}

// The 2 × 4 image maps onto the 20 × 40 rectangle by scaling both axes by 10 and translating to
// its corner. The zero-width rectangle records nothing, which leaves one fill.
TEST(TileImage, BrushMapsTheImageOntoTheRectangle) {
  Scene scene;
  const auto image = *kavra_ui::Image::from_rgba(2, 4, std::vector<std::uint8_t>(32, 255));
  draw_tile_image(scene, Affine::identity(), image, {10, 20, 30, 60});
  draw_tile_image(scene, Affine::identity(), image, {10, 20, 10, 60});
  ASSERT_EQ(scene.elements().size(), 1u);
  const auto& op = std::get<kavra_ui::scene::FillOp>(scene.elements()[0]);
  EXPECT_EQ(*op.brush_transform, Affine::translate(10, 20) * Affine::scale(10, 10));
  const auto& brush = std::get<kavra_ui::scene::ImageBrush>(op.brush);
  EXPECT_EQ(brush.image, image) << "the same shared pixels";
  EXPECT_EQ(brush.extend, kavra_ui::scene::Extend::Pad);
  EXPECT_EQ(brush.quality, kavra_ui::scene::ImageQuality::Medium);
  EXPECT_EQ(brush.alpha, 1.0f);
}

// Converting to screen and back recovers the position within 1e-9 degrees. A point due east of the
// centre lands right of x 640 on row 400.
TEST(MapViewTest, CentreMapsToTheScreenCentreAndBack) {
  const MapView view = map_view_new(48.1371, 11.5754, 14.4, {640, 400});
  EXPECT_EQ(map_view_to_screen(view, {48.1371, 11.5754}), (Point{640, 400}));
  const LatLon p{48.15, 11.6};
  const LatLon back = map_view_to_lat_lon(view, map_view_to_screen(view, p));
  EXPECT_NEAR(back.lat, p.lat, 1e-9);
  EXPECT_NEAR(back.lon, p.lon, 1e-9);
  const Point east = map_view_to_screen(view, {48.1371, 11.6});
  EXPECT_GT(east.x, 640);
  EXPECT_NEAR(east.y, 400, 1e-9);
}

}  // namespace
