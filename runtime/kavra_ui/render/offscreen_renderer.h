#pragma once
// Renders a recorded scene into memory: shot mode's frame and the tests' pixels.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "kavra_ui/cairo/cairo_owned.h"
#include "kavra_ui/render/cairo_replay.h"
#include "kavra_ui/scene/scene.h"

namespace kavra_ui::render {

// Straight RGBA pixels, 8 bits a channel, rows top to bottom without padding.
struct RgbaFrame {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;
  ReplayStats stats;
};

class OffscreenRenderer {
 public:
  // Fails for a zero or oversized frame, or when the pixel memory cannot be had. `threads`
  // draw the frame's bands side by side.
  static std::expected<OffscreenRenderer, std::string> create(std::uint32_t width, std::uint32_t height,
                                                              Rasteriser rasteriser = Rasteriser::Coverage,
                                                              unsigned threads = default_render_threads());

  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }

  // Clears the frame to `base` and replays the scene into it; broken elements are skipped.
  ReplayStats render(const scene::Scene& scene, scene::Color base = {0, 0, 0, 0});
  // The last rendered frame as straight RGBA.
  std::vector<std::uint8_t> read_rgba() const;
  // `render`, then `read_rgba`: whatever can be drawn is drawn, never the frame lost.
  RgbaFrame render_resilient(const scene::Scene& scene, scene::Color base = {0, 0, 0, 0});

 private:
  OffscreenRenderer(std::uint32_t width, std::uint32_t height, CairoOwned<cairo_surface_t> surface,
                    Rasteriser rasteriser, unsigned threads)
      : width_(width), height_(height), surface_(std::move(surface)), replayer_(rasteriser, threads) {}

  std::uint32_t width_;
  std::uint32_t height_;
  CairoOwned<cairo_surface_t> surface_;
  CairoReplayer replayer_;
};

// PNG (8-bit RGBA, no interlace) of straight RGBA pixels; fails when the buffer does not
// hold exactly width × height × 4 bytes.
std::expected<std::vector<std::uint8_t>, std::string> encode_png(std::uint32_t width, std::uint32_t height,
                                                                 std::span<const std::uint8_t> rgba);

}  // namespace kavra_ui::render
