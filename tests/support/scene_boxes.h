#pragma once
// A check that can run over any painted frame: every text run, small mark (line, dot) and box
// lies inside the box it is drawn on, and every control lies inside the box around its centre and
// inside the window.
//
// Boxes are the solid fills of rounded rectangles that do not cover the whole window: cards,
// chips, rows, buttons and fields. A mark is drawn on the last fill painted before it under its
// starting point; when that fill is a box, the mark must lie inside it. Clip layers are
// honoured: only the part of a mark or box that the clips let through counts.

#include <span>
#include <string>
#include <vector>

#include "kavra_ui/scene/scene.h"

namespace kavra_test {

using kavra_ui::scene::Rect;

// Something with a rectangle that input or assistive technology acts on.
struct PlacedControl {
  std::string name;
  Rect rect;
};

// One line per mark that leaves its box, naming the mark, its rectangle and the box's.
std::vector<std::string> marks_outside_their_boxes(const kavra_ui::scene::Scene& scene, Rect window);

// One line per control that leaves the window, or that no box holding its centre holds whole
// (a backdrop over the whole window is left out).
std::vector<std::string> controls_outside_their_boxes(const kavra_ui::scene::Scene& scene, Rect window,
                                                      std::span<const PlacedControl> controls);

// One line per control that leaves the window.
std::vector<std::string> controls_outside_window(Rect window, std::span<const PlacedControl> controls);

}  // namespace kavra_test
