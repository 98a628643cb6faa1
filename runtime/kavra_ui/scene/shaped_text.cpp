/*
 * Takes ownership of the laid-out Pango layout and stores the text, style and measured extents
 * exactly as given; nothing is computed or checked here.
 */
#include "kavra_ui/scene/shaped_text.h"

namespace kavra_ui::scene {

ShapedText::ShapedText(PangoOwned<PangoLayout> layout, std::string text, TextStyle style, double width, double height,
                       double top_offset)
    : layout_(std::move(layout)),
      text_(std::move(text)),
      style_(std::move(style)),
      width_(width),
      height_(height),
      top_offset_(top_offset) {}

}  // namespace kavra_ui::scene
