/*
 * Computes line and element heights from the UI font's line ratio and the text scale, so layout
 * can size text without shaping it.
 */
#include "kavra_ui/text/text_metrics.h"

#include <algorithm>
#include <cmath>

#include "kavra_ui/text/ui_font.h"

namespace kavra_ui::text_metrics {

double line_height_px(float size, float scale) {
  if (!(size > 0.0f) || !(scale > 0.0f) || !std::isfinite(size) || !std::isfinite(scale)) {
    return 0.0;
  }
  // The 1e-9 keeps a product that is a whole pixel plus rounding noise, such as 16.0000000001, at
  // 16 instead of 17.
  return std::ceil(double(size) * double(scale) * text::ui_font_line_ratio() - 1e-9);
}

double authored_h(double base_h, float scale, Insets insets) {
  const double s = std::isfinite(scale) ? std::clamp(double(scale), 1.0, 4.0) : 1.0;
  const double fixed = insets.top + insets.bottom;
  const double text = std::max(base_h - fixed, 0.0);
  return fixed + std::ceil(text * s - 1e-9);
}

}  // namespace kavra_ui::text_metrics
