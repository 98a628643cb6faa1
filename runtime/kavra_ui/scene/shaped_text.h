#pragma once
// A text run laid out once by the text renderer and replayed as often as it is drawn.
//
// It holds the shaped layout, so a frame that shows the same label as the last one neither
// shapes nor measures it again. Immutable once made; shared between scenes by reference.

#include <cstdint>
#include <optional>
#include <string>

#include "kavra_ui/scene/pango_owned.h"

namespace kavra_ui::scene {

struct TextStyle {
  float size = 14.0f;           // logical pixels before the text scale
  float scale = 1.0f;           // the text scale it was laid out at
  std::uint32_t weight = 0;     // 0 regular … 3 bold
  std::optional<double> width;  // wrap width in logical pixels; none for one unbroken line

  bool operator==(const TextStyle&) const = default;
};

class ShapedText {
 public:
  ShapedText(PangoOwned<PangoLayout> layout, std::string text, TextStyle style, double width, double height,
             double top_offset);

  PangoLayout* layout() const { return layout_.get(); }
  const std::string& text() const { return text_; }
  const TextStyle& style() const { return style_; }
  // Logical extents of the laid-out text in logical pixels.
  double width() const { return width_; }
  double height() const { return height_; }
  // Where the layout's top sits below the line's top, so that the font's extents are centred
  // in the line height of `text_metrics::line_height_px`.
  double top_offset() const { return top_offset_; }

 private:
  PangoOwned<PangoLayout> layout_;
  std::string text_;
  TextStyle style_;
  double width_;
  double height_;
  double top_offset_;
};

}  // namespace kavra_ui::scene
