#pragma once
// Paints recorded scenes into an SDL window's own surface, for the main window and the
// floating surfaces' windows alike; and the window measures both need.

#include <optional>

#include "kavra_ui/render/cairo_replay.h"
#include "kavra_ui/scene/geometry.h"
#include "kavra_ui/scene/scene.h"

struct SDL_Window;

namespace kavra_ui::window {

class WindowPainter {
 public:
  explicit WindowPainter(SDL_Window* window) : window_(window) {}

  // Fills the window with `background`, then replays the scene scaled by `scale` with the
  // scene point `origin` at the window's top-left corner. A frame equal to the one on screen
  // is neither painted nor presented again: answers whether it was.
  bool present(const scene::Scene& scene, double scale, scene::Color background, scene::Point origin = {});

  // The desktop may have lost or changed the window's contents (an expose, a new size): the
  // next frame is painted whatever it shows.
  void invalidate() { shown_.reset(); }

 private:
  // Everything that decides the pixels of a presented frame.
  struct Shown {
    scene::Scene scene;
    double scale = 1.0;
    scene::Color background;
    scene::Point origin;
    int width = 0;
    int height = 0;
  };

  SDL_Window* window_;
  render::CairoReplayer replayer_;
  std::optional<Shown> shown_;
};

// Fills the whole window with one colour and shows it, before there is a frame to paint.
void show_background(SDL_Window* window, scene::Color background);

// Physical pixels per logical pixel of the window (above 1 on a HiDPI display).
double window_scale(SDL_Window* window);

// The window's top-left corner on the desktop, as the X server has it. SDL's own record
// misses a move to the origin: it only follows configure notices that differ from the last
// one it saw, and that record starts at (0, 0) before any arrives.
scene::Point window_position(SDL_Window* window);

struct PointerState {
  scene::Point position;
  bool primary_down = false;
};

// The desktop pointer relative to the window's top-left corner, scaled by `scale`, outside
// the window too: SDL stops reporting a drag that leaves a window without keyboard focus,
// and its own desktop position of the pointer may lag behind, so X is asked directly.
PointerState pointer_in_window(SDL_Window* window, double scale);

}  // namespace kavra_ui::window
