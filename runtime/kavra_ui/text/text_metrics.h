#pragma once
// Text sizes the layout code needs without laying out any text.

namespace kavra_ui::text_metrics {

// Vertical insets of an element, in logical pixels; they do not grow with the text scale.
struct Insets {
  double left = 0.0;
  double top = 0.0;
  double right = 0.0;
  double bottom = 0.0;
};

// Height of one line of text of `size` logical pixels at the text scale: the UI font's
// ascent plus descent, rounded up to whole pixels. 0 for a size or scale that is not a
// positive number.
double line_height_px(float size, float scale);

// Height of an element authored at `base_h` for text scale 1: the insets stay, the part
// that holds its lines of text grows with the scale (clamped to 1 … 4), rounded up to whole
// pixels.
double authored_h(double base_h, float scale, Insets insets = {});

}  // namespace kavra_ui::text_metrics
