/*
 * Draws the icon by letting the caller's painter fill a 64-by-64 scene, rendering it offscreen and
 * giving the RGBA pixels to SDL; if the renderer or the surface fails, it logs a warning and keeps
 * the old icon.
 */
#include "kavra_ui/window/window_icon.h"

#include <SDL.h>

#include <spdlog/spdlog.h>

#include "kavra_ui/render/offscreen_renderer.h"

namespace kavra_ui::window {

void set_window_icon(SDL_Window* window, const launch::IconPainter& paint) {
  constexpr int size = 64;
  scene::Scene scene;
  paint(scene, size);
  auto renderer = render::OffscreenRenderer::create(size, size);
  if (!renderer) {
    spdlog::warn("no window icon: {}", renderer.error());
    return;
  }
  auto frame = renderer->render_resilient(scene);
  // The surface wraps the frame's own buffer without copying it. The pitch is size * 4 bytes
  // because each pixel is 32 bits, so 64 pixels give 256 bytes per row.
  SDL_Surface* surface =
      SDL_CreateRGBSurfaceWithFormatFrom(frame.pixels.data(), size, size, 32, size * 4, SDL_PIXELFORMAT_RGBA32);
  if (!surface) {
    spdlog::warn("no window icon: {}", SDL_GetError());
    return;
  }
  // The window keeps its own copy of the pixels.
  SDL_SetWindowIcon(window, surface);
  SDL_FreeSurface(surface);
}

}  // namespace kavra_ui::window
