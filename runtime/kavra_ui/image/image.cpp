/*
 * Builds an image only when the buffer size matches, sharing the pixels and stamping them with a
 * counter id.
 */
#include "kavra_ui/image/image.h"

#include <atomic>

namespace kavra_ui {

std::optional<Image> Image::from_rgba(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> rgba) {
  if (rgba.size() != static_cast<std::size_t>(width) * height * 4) return std::nullopt;
  // Relaxed ordering suffices because only the uniqueness of each id matters.
  static std::atomic<std::uint64_t> next_id{1};
  return Image(width, height, std::make_shared<const std::vector<std::uint8_t>>(std::move(rgba)),
               next_id.fetch_add(1, std::memory_order_relaxed));
}

}  // namespace kavra_ui
