#include "kavra_ui/scene/shaped_text.h"

#include <glib-object.h>
#include <pango/pango.h>

namespace kavra_ui::scene {

ShapedText::ShapedText(PangoLayout* layout, std::string text, TextStyle style, double width, double height,
                       double top_offset)
    : layout_(layout),
      text_(std::move(text)),
      style_(std::move(style)),
      width_(width),
      height_(height),
      top_offset_(top_offset) {}

ShapedText::~ShapedText() {
  if (layout_ != nullptr) g_object_unref(layout_);
}

}  // namespace kavra_ui::scene
