#pragma once
// Owners for Pango's handles held beyond one scope (members, values handed on): each is
// released by Pango's own function when its owner goes, on every path out. Pango's header
// stays out of the headers that hold one.

#include <memory>

typedef struct _PangoLayout PangoLayout;
typedef struct _PangoContext PangoContext;
typedef struct _PangoFontDescription PangoFontDescription;
typedef struct _PangoFontMetrics PangoFontMetrics;

namespace kavra_ui {

struct PangoRelease {
  void operator()(PangoLayout* layout) const noexcept;
  void operator()(PangoContext* context) const noexcept;
  void operator()(PangoFontDescription* font) const noexcept;
  void operator()(PangoFontMetrics* metrics) const noexcept;
};

template <class Handle>
using PangoOwned = std::unique_ptr<Handle, PangoRelease>;

}  // namespace kavra_ui
