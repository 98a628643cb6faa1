#pragma once
// The toolkit's two themes: the colour tokens every painter names, the spacing scale, the
// component metrics and the text scale.

#include <array>
#include <cstdint>

#include "kavra_ui/scene/geometry.h"

namespace kavra_ui::theme {

using scene::Color;

// The spacing scale and the component metrics, the same in both themes.
inline constexpr std::array<float, 9> kSpacing{0, 4, 8, 12, 16, 24, 32, 48, 64};
inline constexpr std::array<float, 16> kMetrics{40, 28, 44, 28, 32, 320, 360, 560, 14, 20, 24, 6, 280, 320, 340, 720};

struct Theme {
  Color background;      // window and map background
  Color surface;         // cards, chips, floating panels
  Color accent;          // selection, links, active controls
  Color ink;             // primary text and glyphs
  Color ink_muted;       // secondary text
  Color field_outline;   // outline of a focused field
  Color card_ink;        // strong text on cards
  Color card_ink_muted;  // secondary text on cards
  Color success;
  Color warning;
  Color danger;
  Color info;
  Color tint_neutral;
  Color tint_a;
  Color tint_b;
  Color tint_c;
  std::array<float, 9> spacing;   // kSpacing
  std::array<float, 16> metrics;  // kMetrics
  float text_scale = 1.0f;

  static Theme light();
  static Theme dark();
};

// Colour arithmetic the surfaces and the widgets share.
struct Colors {
  // WCAG relative luminance of the colour's red, green and blue.
  static double relative_luminance(Color c);
  // WCAG contrast ratio of two opaque colours, 1 … 21.
  static double contrast_ratio(Color a, Color b);
  // A hairline tone on `surface`: the surface moved toward its contrasting ink by
  // strength / 255, keeping the surface's alpha.
  static Color hairline_on(Color surface, std::uint8_t strength);
  // The ink that reads best on `fill`: near-white on dark fills, near-black on light ones.
  static Color ink_on(Color fill);
};

}  // namespace kavra_ui::theme
