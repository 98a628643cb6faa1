/*
 * Tests how themes become map colours. is_dark_theme splits backgrounds by luma, map_palette
 * derives every map colour from a theme, and category_colour, default_leg_colour and leg_colour
 * pick theme colours by place category or transit mode. The pure themes use only 0 and 255
 * channels, so each expected byte can be worked out by hand. The label tests check fixed texts and
 * glyph sizes.
 */
#include <gtest/gtest.h>

#include "app/paint/palette.h"
#include "app/panels/labels.h"

namespace {

using namespace maps;
using kavra_ui::theme::Theme;

Colour rgb(int r, int g, int b) { return colour_from_rgba8(r, g, b, 255); }

// Takes the light theme and replaces only the background, so darkness depends on that alone.
Theme with_background(Colour background) {
  Theme t = Theme::light();
  t.background = background;
  return t;
}

struct DarkCase {
  int grey;
  bool dark;
};

class DarkTheme : public testing::TestWithParam<DarkCase> {};

TEST_P(DarkTheme, LumaBelow128IsDark) {
  const int g = GetParam().grey;
  EXPECT_EQ(is_dark_theme(with_background(rgb(g, g, g))), GetParam().dark) << g;
}

// Greys up to 127 are dark and greys from 128 up are light, so the boundary sits exactly at 128.
INSTANTIATE_TEST_SUITE_P(Boundary, DarkTheme,
                         testing::Values(DarkCase{0, true}, DarkCase{127, true}, DarkCase{128, false},
                                         DarkCase{255, false}));

TEST(DarkTheme, WeighsGreenMost) {
  // Green weighs far more than red and blue: green alone at 180 lands just above 128, while full
  // red plus full blue stays well below it.
  EXPECT_FALSE(is_dark_theme(with_background(rgb(0, 180, 0))));   // luma 128.7
  EXPECT_TRUE(is_dark_theme(with_background(rgb(255, 0, 255))));  // luma 72.6
  EXPECT_FALSE(is_dark_theme(Theme::light()));
  EXPECT_TRUE(is_dark_theme(Theme::dark()));
}

// A theme of pure colours, so each derived member can be worked out by hand in bytes.
Theme pure_theme(Colour background) {
  Theme t = Theme::light();
  t.background = background;
  t.success = rgb(0, 255, 0);
  t.warning = rgb(255, 255, 0);
  t.danger = rgb(255, 0, 0);
  t.info = rgb(0, 0, 255);
  t.accent = rgb(0, 0, 255);
  return t;
}

TEST(MapPalette, DarkDerivation) {
  // A black background takes the dark branch. route stays the accent, and free, moderate and
  // standstill traffic stay the success, warning and danger colours.
  const MapPalette p = map_palette(pure_theme(rgb(0, 0, 0)));
  EXPECT_EQ(p.land, rgb(0, 0, 0)) << "black mixed toward black stays black";
  EXPECT_EQ(p.block_fill, rgb(18, 18, 18));
  EXPECT_EQ(p.block_edge, rgb(36, 36, 36));
  EXPECT_EQ(p.park_fill, rgb(0, 56, 0));
  EXPECT_EQ(p.park_edge, rgb(0, 92, 0));
  EXPECT_EQ(p.water, rgb(0, 0, 77));
  EXPECT_EQ(p.local_road, rgb(56, 56, 56));
  EXPECT_EQ(p.road_casing, rgb(0, 0, 0));
  EXPECT_EQ(p.secondary_road, rgb(87, 87, 0));
  EXPECT_EQ(p.primary_road, rgb(133, 133, 0));
  EXPECT_EQ(p.route, rgb(0, 0, 255));
  EXPECT_EQ(p.route_casing, rgb(0, 0, 140));
  EXPECT_EQ(p.marker_light, rgb(230, 230, 230));
  EXPECT_EQ(p.grid_ground, rgb(0, 0, 0));
  EXPECT_EQ(p.grid_line, rgb(26, 26, 26));
  EXPECT_EQ(p.traffic_free, rgb(0, 255, 0));
  EXPECT_EQ(p.traffic_moderate, rgb(255, 255, 0));
  EXPECT_EQ(p.traffic_heavy, rgb(255, 115, 0));
  EXPECT_EQ(p.traffic_standstill, rgb(255, 0, 0));
  EXPECT_EQ(p.traffic_casing, rgb(56, 56, 56));
}

TEST(MapPalette, LightDerivation) {
  // A white background takes the light branch: land, local roads and the light marker stay white,
  // while fills and casings become pale or grey mixes.
  const MapPalette p = map_palette(pure_theme(rgb(255, 255, 255)));
  EXPECT_EQ(p.land, rgb(255, 255, 255));
  EXPECT_EQ(p.block_fill, rgb(230, 230, 230));
  EXPECT_EQ(p.block_edge, rgb(204, 204, 204));
  EXPECT_EQ(p.park_fill, rgb(179, 255, 179));
  EXPECT_EQ(p.park_edge, rgb(140, 255, 140));
  EXPECT_EQ(p.water, rgb(168, 168, 255));
  EXPECT_EQ(p.local_road, rgb(255, 255, 255));
  EXPECT_EQ(p.road_casing, rgb(214, 214, 214));
  EXPECT_EQ(p.secondary_road, rgb(255, 255, 184));
  EXPECT_EQ(p.primary_road, rgb(255, 255, 133));
  EXPECT_EQ(p.route, rgb(0, 0, 255));
  EXPECT_EQ(p.route_casing, rgb(128, 128, 255));
  EXPECT_EQ(p.marker_light, rgb(255, 255, 255));
  EXPECT_EQ(p.grid_ground, rgb(242, 242, 242));
  EXPECT_EQ(p.grid_line, rgb(219, 219, 219));
  // traffic_heavy comes out the same, 255, 115, 0, in both branches.
  EXPECT_EQ(p.traffic_heavy, rgb(255, 115, 0));
  EXPECT_EQ(p.traffic_casing, rgb(148, 148, 148));
}

TEST(MapPalette, LandStartsFromTheBackgroundAndEveryColourIsWholeBytes) {
  const Colour grey = rgb(100, 100, 100);  // dark: 0.72 of it
  EXPECT_EQ(map_palette(pure_theme(grey)).land, rgb(72, 72, 72));
  for (const Theme& theme : {Theme::light(), Theme::dark()}) {
    const MapPalette p = map_palette(theme);
    const Colour derived[] = {p.land,         p.block_fill, p.park_fill,     p.water,         p.road_casing,
                              p.route_casing, p.grid_line,  p.traffic_heavy, p.traffic_casing};
    for (const Colour& c : derived) {
      for (float channel : {c.r, c.g, c.b, c.a}) {
        // Each channel must equal itself rounded to a whole byte and divided by 255, so every
        // listed derived colour is snapped to bytes in both built-in themes.
        EXPECT_EQ(channel, std::round(channel * 255.0f) * (1.0f / 255.0f));
      }
    }
  }
}

TEST(CategoryColour, FollowsTheTable) {
  const Theme t = Theme::dark();
  // Restaurant is the only mixed entry, halfway between warning and danger. Cafe and Shop share
  // warning, and Landmark and Hospital share danger.
  const std::vector<std::pair<PlaceCategory, Colour>> table{
      {PlaceCategory::Landmark, t.danger},
      {PlaceCategory::Cafe, t.warning},
      {PlaceCategory::Restaurant, mix_colour(t.warning, t.danger, 0.5f)},
      {PlaceCategory::Bar, t.tint_b},
      {PlaceCategory::Museum, t.info},
      {PlaceCategory::Park, t.success},
      {PlaceCategory::Transit, t.tint_a},
      {PlaceCategory::Hotel, t.tint_c},
      {PlaceCategory::Shop, t.warning},
      {PlaceCategory::Hospital, t.danger},
      {PlaceCategory::Other, t.tint_neutral}};
  for (const auto& [category, colour] : table) {
    EXPECT_EQ(category_colour(t, category), colour) << int(category);
  }
}

TEST(LegColour, OwnColourWhenItParsesElseTheModes) {
  const Theme t = Theme::light();
  const std::vector<std::pair<TransitMode, Colour>> defaults{
      {TransitMode::Walk, t.card_ink_muted}, {TransitMode::Bus, t.info},     {TransitMode::Tram, t.danger},
      {TransitMode::Subway, t.accent},       {TransitMode::Rail, t.success}, {TransitMode::Ferry, t.tint_b}};
  for (const auto& [mode, colour] : defaults) {
    EXPECT_EQ(default_leg_colour(t, mode), colour) << int(mode);
  }
  // A leg with no colour, and a leg whose colour text fails to parse, both get the Tram default,
  // danger. "##1A2b3C" parses to 26, 43, 60 and replaces it.
  TransitLeg leg;
  leg.mode = TransitMode::Tram;
  EXPECT_EQ(leg_colour(t, leg), t.danger);
  for (const char* bad : {"12345", "GG0000", "12 34 5", "1234567"}) {
    leg.color = bad;
    EXPECT_EQ(leg_colour(t, leg), t.danger) << bad;
  }
  leg.color = "##1A2b3C";
  EXPECT_EQ(leg_colour(t, leg), rgb(26, 43, 60));
}

TEST(Labels, ModesAndGlyphs) {
  EXPECT_EQ(travel_mode_label(TravelMode::Car), "Drive");
  EXPECT_EQ(travel_mode_label(TravelMode::Transit), "Transit");
  EXPECT_EQ(travel_mode_label(TravelMode::Bike), "Cycle");
  EXPECT_EQ(travel_mode_label(TravelMode::Foot), "Walk");
  EXPECT_EQ(transit_mode_label(TransitMode::Subway), "Metro");
  EXPECT_EQ(transit_mode_label(TransitMode::Rail), "Train");
  EXPECT_EQ(transit_mode_label(TransitMode::Ferry), "Ferry");
  EXPECT_EQ(maneuver_glyph(Maneuver::Continue), "↑");
  EXPECT_EQ(maneuver_glyph(Maneuver::Merge), maneuver_glyph(Maneuver::Continue));
  EXPECT_EQ(maneuver_glyph(Maneuver::Arrive), "⚑");
  EXPECT_EQ(maneuver_glyph(Maneuver::Depart), "◉");
  // Every maneuver value from 0 through Arrive must have a glyph exactly three bytes long.
  for (int m = 0; m <= int(Maneuver::Arrive); ++m) {
    EXPECT_EQ(maneuver_glyph(Maneuver(m)).size(), 3u) << m;
  }
}

}  // namespace
