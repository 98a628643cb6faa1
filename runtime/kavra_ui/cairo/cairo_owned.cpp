/*
 * Each overload of CairoRelease hands one kind of Cairo handle to Cairo's matching destroy
 * function, so a CairoOwned holder picks the right release from its pointer type alone.
 */
#include "kavra_ui/cairo/cairo_owned.h"

#include <cairo.h>

namespace kavra_ui {

void CairoRelease::operator()(cairo_t* cr) const noexcept { cairo_destroy(cr); }
void CairoRelease::operator()(cairo_surface_t* surface) const noexcept { cairo_surface_destroy(surface); }
void CairoRelease::operator()(cairo_pattern_t* pattern) const noexcept { cairo_pattern_destroy(pattern); }
void CairoRelease::operator()(cairo_rectangle_list_t* rectangles) const noexcept {
  cairo_rectangle_list_destroy(rectangles);
}
void CairoRelease::operator()(cairo_font_options_t* options) const noexcept { cairo_font_options_destroy(options); }

}  // namespace kavra_ui
