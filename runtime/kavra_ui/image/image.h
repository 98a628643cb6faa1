#pragma once
// A shared, immutable RGBA image: 8 bits a channel, straight alpha, rows top to bottom.
//
// Copies share one buffer; the identity names that buffer, so a renderer can keep what it
// derived from the pixels (a premultiplied surface) keyed by it. Drawing never copies pixels.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace kavra_ui {

class Image {
 public:
  // Answers none unless `rgba` holds exactly width * height * 4 bytes.
  static std::optional<Image> from_rgba(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> rgba);

  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  const std::vector<std::uint8_t>& pixels() const { return *pixels_; }
  // Unique per buffer for the life of the process; never reused.
  std::uint64_t id() const { return id_; }

  bool operator==(const Image& other) const { return id_ == other.id_; }

 private:
  Image(std::uint32_t width, std::uint32_t height, std::shared_ptr<const std::vector<std::uint8_t>> pixels,
        std::uint64_t id)
      : width_(width), height_(height), pixels_(std::move(pixels)), id_(id) {}

  std::uint32_t width_;
  std::uint32_t height_;
  std::shared_ptr<const std::vector<std::uint8_t>> pixels_;
  std::uint64_t id_;
};

}  // namespace kavra_ui
