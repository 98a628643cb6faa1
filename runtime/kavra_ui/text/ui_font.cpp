/*
 * Builds the Pango context and font descriptions every toolkit text uses, and measures the UI
 * font's line ratio once. The ratio is probed with a context and font made by these same builders,
 * so it matches the runs the renderer shapes.
 */
#include "kavra_ui/text/ui_font.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <memory>

#include "kavra_ui/cairo/cairo_owned.h"

namespace kavra_ui::text {

PangoOwned<PangoContext> new_ui_context() {
  g_autoptr(PangoFontMap) map = pango_cairo_font_map_new();
  PangoOwned<PangoContext> context(pango_font_map_create_context(map));
  const CairoOwned<cairo_font_options_t> options(cairo_font_options_create());
  cairo_font_options_set_hint_style(options.get(), CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(options.get(), CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_antialias(options.get(), CAIRO_ANTIALIAS_GRAY);
  pango_cairo_context_set_font_options(context.get(), options.get());
  // Unrounded glyph positions let advances scale smoothly instead of snapping to whole units.
  pango_context_set_round_glyph_positions(context.get(), FALSE);
  return context;
}

PangoOwned<PangoFontDescription> new_ui_font(double size_px, unsigned weight) {
  static constexpr PangoWeight kWeights[] = {PANGO_WEIGHT_NORMAL, PANGO_WEIGHT_MEDIUM, PANGO_WEIGHT_SEMIBOLD,
                                             PANGO_WEIGHT_BOLD};
  PangoOwned<PangoFontDescription> font(pango_font_description_new());
  pango_font_description_set_family(font.get(), kUiFontFamily);
  // The index is clamped, so any weight above 3 draws bold and the table is never read past its
  // end.
  pango_font_description_set_weight(font.get(), kWeights[std::min(weight, 3u)]);
  // Absolute size in Pango units: 14 px becomes 14 × PANGO_SCALE.
  pango_font_description_set_absolute_size(font.get(), size_px * PANGO_SCALE);
  return font;
}

double ui_font_line_ratio() {
  static const double ratio = [] {
    // Probing at 100 px keeps rounding in the metrics small: ascent plus descent of 116.4 px gives
    // a ratio of 1.164.
    constexpr double kProbe = 100.0;
    const PangoOwned<PangoContext> context = new_ui_context();
    const PangoOwned<PangoFontDescription> font = new_ui_font(kProbe, 0);
    const PangoOwned<PangoFontMetrics> metrics(pango_context_get_metrics(context.get(), font.get(), nullptr));
    const double height = pango_font_metrics_get_ascent(metrics.get()) + pango_font_metrics_get_descent(metrics.get());
    const double r = height / PANGO_SCALE / kProbe;
    // A ratio outside 0.5 … 3, such as 0 from a font without metrics, falls back to 1.2; the
    // static is computed once, on the first call.
    return r > 0.5 && r < 3.0 ? r : 1.2;
  }();
  return ratio;
}

}  // namespace kavra_ui::text
