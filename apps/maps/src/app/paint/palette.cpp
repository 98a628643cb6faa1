/*
 * Derives the map's colours from the UI theme. The background's brightness picks a dark or light
 * palette. Most surfaces are mixes of a background-derived land colour with black, white or the
 * theme's semantic colours, so a new theme recolours the map without a palette of its own. Places
 * and transit legs get colours by category or mode, and a leg's own hexadecimal colour takes
 * precedence.
 */
#include "app/paint/palette.h"

namespace maps {

namespace {

constexpr Colour kWhite{1, 1, 1, 1};
constexpr Colour kBlack{0, 0, 0, 1};

// Land is the background darkened 28% toward black. The other surfaces are that land moved toward
// white, black or a theme colour by the share given beside each.
MapPalette dark_palette(const kavra_ui::theme::Theme& t) {
  const Colour land = mix_colour(t.background, kBlack, 0.28f);
  return MapPalette{
      .land = land,
      .block_fill = mix_colour(land, kWhite, 0.07f),
      .block_edge = mix_colour(land, kWhite, 0.14f),
      .park_fill = mix_colour(land, t.success, 0.22f),
      .park_edge = mix_colour(land, t.success, 0.36f),
      .water = mix_colour(land, t.info, 0.30f),
      .local_road = mix_colour(land, kWhite, 0.22f),
      .road_casing = mix_colour(land, kBlack, 0.50f),
      .secondary_road = mix_colour(land, t.warning, 0.34f),
      .primary_road = mix_colour(land, t.warning, 0.52f),
      .route = t.accent,
      .route_casing = mix_colour(t.accent, kBlack, 0.45f),
      .marker_light = mix_colour(land, kWhite, 0.90f),
      .grid_ground = mix_colour(land, kBlack, 0.18f),
      .grid_line = mix_colour(land, kWhite, 0.10f),
      .traffic_free = t.success,
      .traffic_moderate = t.warning,
      .traffic_heavy = mix_colour(t.warning, t.danger, 0.55f),
      .traffic_standstill = t.danger,
      .traffic_casing = mix_colour(land, kWhite, 0.22f),
  };
}

// Land is the background taken 94% of the way to white. Parks, water and the larger roads mix from
// pure white rather than from land, so their tint does not follow the background.
MapPalette light_palette(const kavra_ui::theme::Theme& t) {
  const Colour land = mix_colour(t.background, kWhite, 0.94f);
  return MapPalette{
      .land = land,
      .block_fill = mix_colour(land, kBlack, 0.10f),
      .block_edge = mix_colour(land, kBlack, 0.20f),
      .park_fill = mix_colour(kWhite, t.success, 0.30f),
      .park_edge = mix_colour(kWhite, t.success, 0.45f),
      .water = mix_colour(kWhite, t.info, 0.34f),
      .local_road = kWhite,
      .road_casing = mix_colour(land, kBlack, 0.16f),
      .secondary_road = mix_colour(kWhite, t.warning, 0.28f),
      .primary_road = mix_colour(kWhite, t.warning, 0.48f),
      .route = t.accent,
      .route_casing = mix_colour(t.accent, kWhite, 0.5f),
      .marker_light = kWhite,
      .grid_ground = mix_colour(land, kBlack, 0.05f),
      .grid_line = mix_colour(land, kBlack, 0.14f),
      .traffic_free = t.success,
      .traffic_moderate = t.warning,
      .traffic_heavy = mix_colour(t.warning, t.danger, 0.55f),
      .traffic_standstill = t.danger,
      .traffic_casing = mix_colour(land, kBlack, 0.42f),
  };
}

}  // namespace

// Compares the Rec. 709 luma of the background's bytes against 128. A grey background of 0.1 gives
// bytes of 26 and a luma of 26, so the theme counts as dark.
bool is_dark_theme(const kavra_ui::theme::Theme& theme) {
  const std::uint32_t bytes = colour_to_u32(theme.background);
  const double r = bytes & 0xff, g = (bytes >> 8) & 0xff, b = (bytes >> 16) & 0xff;
  return 0.2126 * r + 0.7152 * g + 0.0722 * b < 128.0;
}

// Decides once per call from the background alone; the rest of the theme does not affect the
// choice.
MapPalette map_palette(const kavra_ui::theme::Theme& theme) {
  return is_dark_theme(theme) ? dark_palette(theme) : light_palette(theme);
}

Colour category_colour(const kavra_ui::theme::Theme& t, PlaceCategory category) {
  switch (category) {
    case PlaceCategory::Landmark: return t.danger;
    case PlaceCategory::Cafe: return t.warning;
    case PlaceCategory::Restaurant: return mix_colour(t.warning, t.danger, 0.5f);
    case PlaceCategory::Bar: return t.tint_b;
    case PlaceCategory::Museum: return t.info;
    case PlaceCategory::Park: return t.success;
    case PlaceCategory::Transit: return t.tint_a;
    case PlaceCategory::Hotel: return t.tint_c;
    case PlaceCategory::Shop: return t.warning;
    case PlaceCategory::Hospital: return t.danger;
    case PlaceCategory::Other: return t.tint_neutral;
  }
  // Reached only for a value outside the listed categories.
  return t.tint_neutral;
}

Colour default_leg_colour(const kavra_ui::theme::Theme& t, TransitMode mode) {
  switch (mode) {
    case TransitMode::Walk: return t.card_ink_muted;
    case TransitMode::Bus: return t.info;
    case TransitMode::Tram: return t.danger;
    case TransitMode::Subway: return t.accent;
    case TransitMode::Rail: return t.success;
    case TransitMode::Ferry: return t.tint_b;
  }
  // Reached only for a value outside the listed modes.
  return t.card_ink_muted;
}

Colour leg_colour(const kavra_ui::theme::Theme& theme, const TransitLeg& leg) {
  if (leg.color) {
    // A colour that does not parse, such as "blue" or "#12345", falls back to the mode's default
    // colour.
    if (const auto own = parse_hex_colour(*leg.color)) return *own;
  }
  return default_leg_colour(theme, leg.mode);
}

}  // namespace maps
