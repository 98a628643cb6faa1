/*
 * Paints recorded scenes with Cairo straight into an SDL window's surface, and reads the window's
 * scale, desktop position and pointer. present skips a frame equal to the last one drawn,
 * comparing scene, scale, background, origin and surface size; invalidate clears that record so
 * the next frame is painted. Position and pointer ask the X server when the window runs on X11,
 * and use SDL's own records otherwise.
 */
#include "kavra_ui/window/window_painter.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>

#include <spdlog/spdlog.h>

#include "kavra_ui/cairo/cairo_owned.h"

namespace kavra_ui::window {

bool WindowPainter::present(const scene::Scene& scene, double scale, scene::Color background, scene::Point origin) {
  SDL_Surface* surface = SDL_GetWindowSurface(window_);
  if (!surface) {
    spdlog::warn("window surface unavailable: {}", SDL_GetError());
    // Losing the surface also drops the record, so the next call that gets a surface paints
    // whatever it shows.
    shown_.reset();
    return false;
  }
  // The size is compared because a new surface size changes the pixels even when the scene is
  // equal.
  if (shown_ && shown_->scale == scale && shown_->background == background && shown_->origin == origin &&
      shown_->width == surface->w && shown_->height == surface->h && shown_->scene == scene) {
    return false;
  }
  const Uint32 format = surface->format->format;
  // Cairo's RGB24 is one 32-bit word per pixel with the top byte unused, the layout of SDL's
  // RGB888, and ARGB8888 matches it apart from that byte. With these formats Cairo draws into the
  // window's pixels directly; any other format is drawn into a separate Cairo image and converted
  // below.
  const bool direct = format == SDL_PIXELFORMAT_RGB888 || format == SDL_PIXELFORMAT_ARGB8888;
  // The lock covers the direct drawing and the conversion, the two steps that write
  // surface->pixels.
  if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
  const CairoOwned<cairo_surface_t> target(
      direct ? cairo_image_surface_create_for_data(static_cast<unsigned char*>(surface->pixels), CAIRO_FORMAT_RGB24,
                                                   surface->w, surface->h, surface->pitch)
             : cairo_image_surface_create(CAIRO_FORMAT_RGB24, surface->w, surface->h));
  {
    // Scoped so the context is destroyed before the flush and the conversion read the image.
    const CairoOwned<cairo_t> cr(cairo_create(target.get()));
    // Scaling before translating puts origin in scene units: with scale 2 and origin (10, 5), the
    // scene point (10, 5) lands on window pixel (0, 0) and (11, 5) lands on (2, 0).
    cairo_scale(cr.get(), scale, scale);
    cairo_translate(cr.get(), -origin.x, -origin.y);
    // The replay lays the background itself, each band of rows as it draws them; the window
    // has no alpha, so the background is opaque.
    replayer_.replay(cr.get(), scene, scene::Color{background.r, background.g, background.b, 1.0f});
  }
  // Flushing finishes Cairo's drawing in memory before SDL converts or shows it.
  cairo_surface_flush(target.get());
  if (!direct) {
    // Stride and pitch are passed separately because the Cairo image's row length can differ from
    // the window surface's.
    SDL_ConvertPixels(surface->w, surface->h, SDL_PIXELFORMAT_RGB888, cairo_image_surface_get_data(target.get()),
                      cairo_image_surface_get_stride(target.get()), format, surface->pixels, surface->pitch);
  }
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  SDL_UpdateWindowSurface(window_);
  // Assigned into the last one, whose storage the copy reuses.
  if (!shown_) shown_.emplace();
  shown_->scene = scene;
  shown_->scale = scale;
  shown_->background = background;
  shown_->origin = origin;
  shown_->width = surface->w;
  shown_->height = surface->h;
  return true;
}

void show_background(SDL_Window* window, scene::Color background) {
  SDL_Surface* surface = SDL_GetWindowSurface(window);
  if (!surface) return;
  // Each channel is clamped to 0..1 and then scaled and rounded, so 0.5 gives lround(127.5) = 128
  // and 1.2 gives 255.
  const auto channel = [](float c) { return static_cast<Uint8>(std::lround(std::clamp(c, 0.0f, 1.0f) * 255.0f)); };
  SDL_FillRect(surface, nullptr,
               SDL_MapRGB(surface->format, channel(background.r), channel(background.g), channel(background.b)));
  SDL_UpdateWindowSurface(window);
}

double window_scale(SDL_Window* window) {
  int logical_w = 0, logical_h = 0;
  SDL_GetWindowSize(window, &logical_w, &logical_h);
  SDL_Surface* surface = SDL_GetWindowSurface(window);
  // With no surface, or a logical width of zero that would divide by zero, the answer is 1. A
  // 2560-pixel surface over a 1280-wide window gives 2.
  if (!surface || logical_w <= 0) return 1.0;
  return static_cast<double>(surface->w) / logical_w;
}

scene::Point window_position(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  // XTranslateCoordinates maps the window's own (0, 0) into root-window coordinates, which is its
  // place on the desktop.
  if (SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11) {
    Display* display = info.info.x11.display;
    ::Window child = 0;
    int x = 0, y = 0;
    if (XTranslateCoordinates(display, info.info.x11.window, DefaultRootWindow(display), 0, 0, &x, &y, &child)) {
      return {static_cast<double>(x), static_cast<double>(y)};
    }
  }
  int x = 0, y = 0;
  SDL_GetWindowPosition(window, &x, &y);
  return {static_cast<double>(x), static_cast<double>(y)};
}

PointerState pointer_in_window(SDL_Window* window, double scale) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11) {
    ::Window root = 0, child = 0;
    int root_x = 0, root_y = 0, x = 0, y = 0;
    unsigned mask = 0;
    if (XQueryPointer(info.info.x11.display, info.info.x11.window, &root, &child, &root_x, &root_y, &x, &y, &mask)) {
      // XQueryPointer answers relative to the given window even when the pointer is outside it, so
      // coordinates may be negative or past the edges; Button1Mask is the primary button.
      return {{x * scale, y * scale}, (mask & Button1Mask) != 0};
    }
  }
  int px = 0, py = 0, wx = 0, wy = 0;
  const Uint32 buttons = SDL_GetGlobalMouseState(&px, &py);
  SDL_GetWindowPosition(window, &wx, &wy);
  // The fallback subtracts SDL's recorded window position from the global pointer, so it inherits
  // that record's lag.
  return {{(px - wx) * scale, (py - wy) * scale}, (buttons & SDL_BUTTON_LMASK) != 0};
}

}  // namespace kavra_ui::window
