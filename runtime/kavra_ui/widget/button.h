#pragma once
// The toolkit's push button: a rounded face with a centred label, coloured by its style.

#include <cstdint>
#include <optional>
#include <string>

#include "kavra_ui/scene/scene.h"
#include "kavra_ui/text/text_renderer.h"
#include "kavra_ui/theme/theme.h"

namespace kavra_ui::widget::button {

// Style numbers: 0 ordinary, 1 main action, 4 destructive; others draw as ordinary.
inline constexpr std::uint8_t style_ordinary = 0;
inline constexpr std::uint8_t style_main = 1;
inline constexpr std::uint8_t style_destructive = 4;

struct FaceColors {
  scene::Color fill;
  scene::Color outline;
  scene::Color fg;
};

struct ButtonFace {
  static FaceColors colors(const theme::Theme& theme, std::uint8_t style, bool hovered);
};

struct Button {
  std::optional<double> radius;  // half the height when unset
  std::string label;
  std::optional<std::string> tooltip;  // shown by the caller's tooltip host
  scene::Rect rect;
  bool hovered = false;
  float label_size = 14.0f;
  std::uint8_t style = style_ordinary;
  std::uint8_t label_lines = 1;  // above 1 the label wraps inside the face
  std::uint8_t alpha = 255;      // opacity of the whole button

  void paint(scene::Scene& scene, const scene::Affine& transform, text::TextRenderer& text,
             const theme::Theme& theme) const;
};

}  // namespace kavra_ui::widget::button

namespace kavra_ui::widget {
using button::Button;
using button::ButtonFace;
}  // namespace kavra_ui::widget
