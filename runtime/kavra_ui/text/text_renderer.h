#pragma once
// Text through Pango: the UI font with fontconfig's fallback for symbols, four weights, the
// user's text scale. Drawing appends shaped runs to a scene; a run shaped once is kept and
// reused while frames keep showing it.

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "kavra_ui/scene/scene.h"

namespace kavra_ui::text {

namespace weight {
inline constexpr std::uint32_t regular = 0;
inline constexpr std::uint32_t medium = 1;
inline constexpr std::uint32_t semibold = 2;
inline constexpr std::uint32_t bold = 3;  // and anything above
}  // namespace weight

struct TextExtent {
  double width = 0.0;   // logical pixels
  double height = 0.0;  // lines × `text_metrics::line_height_px`
  std::uint32_t lines = 0;
  // Characters the fonts could not show.
  std::uint32_t missing_glyphs = 0;
};

class TextRenderer {
 public:
  TextRenderer();
  ~TextRenderer();
  TextRenderer(TextRenderer&&) noexcept;
  TextRenderer& operator=(TextRenderer&&) noexcept;

  // The factor every text size is multiplied by; a value that is not a positive number is
  // ignored.
  void set_text_scale(float scale);
  float text_scale() const;

  // Sizes are logical pixels before the text scale. With a width, the text wraps at it.
  TextExtent measure(std::string_view text, float size, std::optional<double> width = std::nullopt,
                     std::uint32_t weight = weight::regular);
  // Appends the text with its line's top-left corner at the transform's origin.
  void draw_text(scene::Scene& scene, const scene::Affine& transform, std::string_view text, float size,
                 scene::Color colour, std::optional<double> width = std::nullopt);
  void draw_text_weighted(scene::Scene& scene, const scene::Affine& transform, std::string_view text, float size,
                          scene::Color colour, std::uint32_t weight, std::optional<double> width = std::nullopt);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kavra_ui::text
