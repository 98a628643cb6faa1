#pragma once
// The theme's spacing scale and the component metrics that the painters read, each by what it
// is for, so that a painter says which measure it means.

#include <array>

#include "kavra_ui/theme/theme.h"

namespace maps {

struct Spacing {
  std::array<float, 9> steps = kavra_ui::theme::kSpacing;

  double tight() const { return steps[1]; }   // 4: between a line and the next, inside a chip
  double small() const { return steps[2]; }   // 8: between rows, controls and a card's parts
  double medium() const { return steps[3]; }  // 12: a card's padding
  double margin() const { return steps[4]; }  // 16: the outer margin against the map's edges
  double large() const { return steps[5]; }   // 24: between a panel's sections
  double xlarge() const { return steps[6]; }  // 32: a row of the recent searches
  double field() const { return steps[7]; }   // 48: the height of the search field
};

struct Metrics {
  std::array<float, 16> values = kavra_ui::theme::kMetrics;

  double control() const { return values[0]; }                // 40: the side panel's header buttons
  double navigation_card_width() const { return values[6]; }  // 360 before the text scale
  double compact_width() const { return values[15]; }         // 720: a narrower map is compact
};

}  // namespace maps
