/*
 * Shapes text with Pango for measuring and drawing, and caches the shaped runs. Every public call
 * goes through Impl::shape, which normalises size, weight and width into a Key, looks in the
 * current generation, then in the previous one, and lays the text out only on a miss. When the
 * current generation fills, remember turns it into the previous one, so a run stays cached while
 * it is used at least once per generation. layout spaces lines one line_height_px apart and
 * records the offset that centres the font's extents in a line.
 */
#include "kavra_ui/text/text_renderer.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>

#include "kavra_ui/text/text_metrics.h"
#include "kavra_ui/text/ui_font.h"

namespace kavra_ui::text {

namespace {

// Larger sizes are drawn at this size: glyph caches grow with the square of it.
constexpr float kMaxSizePx = 1024.0f;
// Shaped runs kept per generation; a run unused for two generations is dropped.
constexpr std::size_t kGenerationSize = 2048;

// The scale is part of the key, so after a change of text scale lookups miss instead of returning
// runs shaped at the old scale.
struct Key {
  std::string text;
  scene::TextStyle style;

  bool operator==(const Key&) const = default;
};

// Mixes the hashes of the text and every style field; an unset width still mixes in a fixed value.
// Equality compares whole keys, so a collision only costs a lookup.
struct KeyHash {
  std::size_t operator()(const Key& k) const {
    std::size_t h = std::hash<std::string>{}(k.text);
    const auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    mix(std::hash<float>{}(k.style.size));
    mix(std::hash<float>{}(k.style.scale));
    mix(k.style.weight);
    mix(k.style.width ? std::hash<double>{}(*k.style.width) : 0x5bd1e995);
    return h;
  }
};

using Cache = std::unordered_map<Key, std::shared_ptr<const scene::ShapedText>, KeyHash>;

// Pango is given valid UTF-8; invalid input is replaced by GLib's repaired copy, while the key and
// the shaped run keep the caller's bytes.
std::string valid_utf8(std::string_view text) {
  if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
    return std::string(text);
  }
  g_autofree gchar* fixed = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  return std::string(fixed);
}

}  // namespace

struct TextRenderer::Impl {
  // One context per renderer, shared by every layout it creates.
  const PangoOwned<PangoContext> context = new_ui_context();
  float scale = 1.0f;
  Cache current;
  Cache previous;

  std::shared_ptr<const scene::ShapedText> shape(std::string_view text, float size, std::uint32_t weight,
                                                 std::optional<double> width) {
    // A size that is not a positive finite number yields nullptr, which measure turns into an
    // empty extent and drawing skips.
    if (!(size > 0.0f) || !std::isfinite(size)) return nullptr;
    // A width that is not positive and finite is treated as no wrapping.
    if (width && !(std::isfinite(*width) && *width > 0.0)) width.reset();
    // Clamping before building the key lets, for example, weights 3 and 7 or sizes 1024 and 5000
    // share one entry.
    Key key{std::string(text),
            scene::TextStyle{std::min(size, kMaxSizePx), scale, std::min(weight, weight::bold), width}};
    if (auto it = current.find(key); it != current.end()) return it->second;
    if (auto it = previous.find(key); it != previous.end()) {
      auto shaped = it->second;
      // Erasing first keeps the run in only one generation once remember puts it in the current
      // one.
      previous.erase(it);
      return remember(std::move(key), std::move(shaped));
    }
    return remember(std::move(key), layout(key));
  }

  std::shared_ptr<const scene::ShapedText> remember(Key key, std::shared_ptr<const scene::ShapedText> shaped) {
    // Once the current generation holds kGenerationSize runs, it becomes the previous one and the
    // older runs are released; shared_ptrs already returned keep their runs alive.
    if (current.size() >= kGenerationSize) {
      previous = std::move(current);
      current.clear();
    }
    current.emplace(std::move(key), shaped);
    return shaped;
  }

  std::shared_ptr<const scene::ShapedText> layout(const Key& key) {
    const scene::TextStyle& style = key.style;
    const std::string text = valid_utf8(key.text);
    PangoOwned<PangoLayout> owned(pango_layout_new(context.get()));
    PangoLayout* layout = owned.get();
    const PangoOwned<PangoFontDescription> font = new_ui_font(double(style.size) * style.scale, style.weight);
    pango_layout_set_font_description(layout, font.get());
    if (style.width) {
      // Pango widths are in units of PANGO_SCALE; the cap at 1e9 keeps the int conversion in
      // range, e.g. a width of 2,000,000 px would give 2,048,000,000.
      pango_layout_set_width(layout, static_cast<int>(std::min(*style.width * PANGO_SCALE, 1e9)));
      // Breaks at words, and inside a word only where it alone is wider than the width.
      pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    }
    pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));

    // Lines sit one `line_height_px` apart, the font's extents centred in each.
    const double line_h = text_metrics::line_height_px(style.size, style.scale);
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    // The max guards against a line count of 0, so height and pitch never divide by zero.
    const int lines = std::max(pango_layout_get_line_count(layout), 1);
    double natural = double(logical.height) / PANGO_SCALE;
    if (lines > 1) {
      // Example: two lines with a natural height of 36 give a pitch of 18; with line_h 20 the
      // spacing is set to 2 px, the extents are read again, and the centring below uses 18.
      const double pitch = natural / lines;
      pango_layout_set_spacing(layout, static_cast<int>((line_h - pitch) * PANGO_SCALE));
      pango_layout_get_extents(layout, nullptr, &logical);
      natural = pitch;
    }
    // Half the gap between line_h and the font's own height, so the glyphs sit centred in each
    // line box.
    const double top_offset = (line_h - natural) / 2.0;
    // The width runs to the right edge of the logical extents, including any left offset; the
    // height is line_h times lines whatever Pango reports.
    return std::make_shared<const scene::ShapedText>(
        std::move(owned), key.text, style, double(logical.x + logical.width) / PANGO_SCALE, line_h * lines, top_offset);
  }
};

TextRenderer::TextRenderer() : impl_(std::make_unique<Impl>()) {}
TextRenderer::~TextRenderer() = default;
TextRenderer::TextRenderer(TextRenderer&&) noexcept = default;
TextRenderer& TextRenderer::operator=(TextRenderer&&) noexcept = default;

void TextRenderer::set_text_scale(float scale) {
  // The cache is not cleared here; runs at the old scale age out through the generations.
  if (scale > 0.0f && std::isfinite(scale)) impl_->scale = scale;
}

float TextRenderer::text_scale() const { return impl_->scale; }

TextExtent TextRenderer::measure(std::string_view text, float size, std::optional<double> width, std::uint32_t weight) {
  // Line and missing-glyph counts are read from the cached layout on every call.
  const auto shaped = impl_->shape(text, size, weight, width);
  if (shaped == nullptr) return {};
  return TextExtent{shaped->width(), shaped->height(),
                    static_cast<std::uint32_t>(pango_layout_get_line_count(shaped->layout())),
                    static_cast<std::uint32_t>(pango_layout_get_unknown_glyphs_count(shaped->layout()))};
}

void TextRenderer::draw_text(scene::Scene& scene, const scene::Affine& transform, std::string_view text, float size,
                             scene::Color colour, std::optional<double> width) {
  draw_text_weighted(scene, transform, text, size, colour, weight::regular, width);
}

void TextRenderer::draw_text_weighted(scene::Scene& scene, const scene::Affine& transform, std::string_view text,
                                      float size, scene::Color colour, std::uint32_t weight,
                                      std::optional<double> width) {
  // Empty text draws nothing, although measure still shapes it.
  if (text.empty()) return;
  if (auto shaped = impl_->shape(text, size, weight, width)) {
    scene.draw_text(transform, colour, std::move(shaped));
  }
}

}  // namespace kavra_ui::text
