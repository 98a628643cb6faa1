#pragma once
// The window's icon: the application's picture, painted into a scene and rendered for the
// window manager.

#include "kavra_ui/launch/launch.h"

struct SDL_Window;

namespace kavra_ui::window {

void set_window_icon(SDL_Window* window, const launch::IconPainter& paint);

}  // namespace kavra_ui::window
