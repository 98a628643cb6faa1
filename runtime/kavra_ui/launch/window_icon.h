#pragma once
// The window's icon: the application's picture, painted into a scene and rendered for the
// window manager.

#include <functional>

#include "kavra_ui/scene/scene.h"

struct SDL_Window;

namespace kavra_ui::launch {

// Paints the icon into the square (0, 0)–(size, size).
using IconPainter = std::function<void(scene::Scene&, double size)>;

void set_window_icon(SDL_Window* window, const IconPainter& paint);

}  // namespace kavra_ui::launch
