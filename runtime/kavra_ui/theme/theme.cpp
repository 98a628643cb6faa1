/*
 * Builds the light and dark themes from hex colours and provides WCAG-based colour arithmetic.
 * ink_on picks whichever of the two theme inks contrasts more with a fill, and hairline_on blends
 * a surface toward that ink, so hairlines show on both light and dark surfaces.
 */
#include "kavra_ui/theme/theme.h"

#include <algorithm>
#include <cmath>

namespace kavra_ui::theme {

namespace {

// Splits 0xRRGGBB into its three bytes, highest byte red, lowest blue.
constexpr Color hex(std::uint32_t rgb) { return Color::from_rgba8((rgb >> 16) & 0xff, (rgb >> 8) & 0xff, rgb & 0xff); }

// ink_on chooses between exactly these two inks for every fill.
constexpr Color kLightInk = hex(0x1B1E23);
constexpr Color kDarkInk = hex(0xE8EAED);

}  // namespace

Theme Theme::light() {
  return Theme{
      .background = hex(0xF3F4F6),
      .surface = hex(0xFFFFFF),
      .accent = hex(0x1A62C7),
      .ink = kLightInk,
      .ink_muted = hex(0x586170),
      .field_outline = hex(0x1A62C7),
      .card_ink = kLightInk,
      .card_ink_muted = hex(0x586170),
      .success = hex(0x2E9D4F),
      .warning = hex(0xE89F17),
      .danger = hex(0xD93025),
      .info = hex(0x0A8FB0),
      .tint_neutral = hex(0x7D8590),
      .tint_a = hex(0x6A4FC8),
      .tint_b = hex(0xC2407A),
      .tint_c = hex(0x8D6E63),
      .spacing = kSpacing,
      .metrics = kMetrics,
      .text_scale = 1.0f,
  };
}

Theme Theme::dark() {
  return Theme{
      .background = hex(0x15171B),
      .surface = hex(0x23262C),
      .accent = hex(0x7FAEF5),
      .ink = kDarkInk,
      .ink_muted = hex(0xA7AEB9),
      .field_outline = hex(0x7FAEF5),
      .card_ink = kDarkInk,
      .card_ink_muted = hex(0xA7AEB9),
      .success = hex(0x5CC27A),
      .warning = hex(0xF2B84B),
      .danger = hex(0xF07268),
      .info = hex(0x4FC3D7),
      .tint_neutral = hex(0x9AA0A8),
      .tint_a = hex(0xA08CF0),
      .tint_b = hex(0xE57BA6),
      .tint_c = hex(0xB39486),
      .spacing = kSpacing,
      .metrics = kMetrics,
      .text_scale = 1.0f,
  };
}

double Colors::relative_luminance(Color c) {
  const auto linear = [](float channel) {
    const double v = std::clamp(double(channel), 0.0, 1.0);
    // sRGB to linear light after clamping to 0 … 1; for example 0.5 gives about 0.214.
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b);
}

double Colors::contrast_ratio(Color a, Color b) {
  const double la = relative_luminance(a), lb = relative_luminance(b);
  // The 0.05 keeps the ratio finite for black: white on black gives 1.05 / 0.05 = 21.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

Color Colors::hairline_on(Color surface, std::uint8_t strength) {
  const Color toward = ink_on(surface);
  // Strength 0 returns the surface unchanged, 255 returns the ink with the surface's alpha.
  const float t = strength / 255.0f;
  const auto mix = [t](float a, float b) { return a + (b - a) * t; };
  return {mix(surface.r, toward.r), mix(surface.g, toward.g), mix(surface.b, toward.b), surface.a};
}

Color Colors::ink_on(Color fill) {
  // On a tie the light theme's ink wins.
  return contrast_ratio(fill, kLightInk) >= contrast_ratio(fill, kDarkInk) ? kLightInk : kDarkInk;
}

}  // namespace kavra_ui::theme
