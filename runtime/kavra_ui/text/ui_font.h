#pragma once
// The one UI font every text of the toolkit is set in.

#include "kavra_ui/scene/pango_owned.h"

namespace kavra_ui::text {

inline constexpr const char* kUiFontFamily = "DejaVu Sans";

// A new Pango context with the toolkit's font options: no hinting of outlines or metrics, so
// a text measures the same at every position and scale.
PangoOwned<PangoContext> new_ui_context();

// The font description for a size in pixels (already scaled) and a weight step 0 … 3.
PangoOwned<PangoFontDescription> new_ui_font(double size_px, unsigned weight);

// (ascent + descent) / size of the UI font, read once per process.
double ui_font_line_ratio();

}  // namespace kavra_ui::text
