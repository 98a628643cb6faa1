#pragma once
// Owners for Cairo's handles: each is released by Cairo's own function when its owner goes,
// on every path out. Cairo's header stays out of the headers that hold one.

#include <memory>

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;
typedef struct _cairo_pattern cairo_pattern_t;
typedef struct _cairo_rectangle_list cairo_rectangle_list_t;
typedef struct _cairo_font_options cairo_font_options_t;

namespace kavra_ui {

struct CairoRelease {
  void operator()(cairo_t* cr) const noexcept;
  void operator()(cairo_surface_t* surface) const noexcept;
  void operator()(cairo_pattern_t* pattern) const noexcept;
  void operator()(cairo_rectangle_list_t* rectangles) const noexcept;
  void operator()(cairo_font_options_t* options) const noexcept;
};

template <class Handle>
using CairoOwned = std::unique_ptr<Handle, CairoRelease>;

}  // namespace kavra_ui
