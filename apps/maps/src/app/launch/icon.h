#pragma once
// The program's icon, as the window shows it; data/so.kavra.maps.svg is the same picture
// for the desktop.

#include "kavra_ui/scene/scene.h"

namespace maps::app {

// Paints the icon into the square (0, 0)–(size, size).
void paint_app_icon(kavra_ui::scene::Scene& scene, double size);

}  // namespace maps::app
