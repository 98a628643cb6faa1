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

// One line per control that a surface painted after its own lies over: a card, scrim or fill
// that is not part of the control (inside its rectangle) and covers some of it. A control's own
// surface is the smallest box that holds it whole (its button, row or card).
std::vector<std::string> controls_under_later_surfaces(const kavra_ui::scene::Scene& scene, Rect window,
                                                       std::span<const PlacedControl> controls);

// One line per text on a box that is shown shortened (ended with "…", or cut by a clip) to fewer
// than `min_chars` characters although its box is wide enough for that many. Texts in `whole`
// end with "…" by themselves.
std::vector<std::string> texts_cut_short(const kavra_ui::scene::Scene& scene, Rect window,
                                         std::span<const std::string> whole, std::size_t min_chars = 12);

}  // namespace kavra_test
