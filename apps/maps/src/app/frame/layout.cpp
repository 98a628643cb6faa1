// The window's layout: one node that fills the window, the viewport taken from it, and the
// rectangles of the side panel, search bar, menu button and navigation card that painting and
// input share.
#include <algorithm>
#include <cmath>

#include "app/canvas/canvas.h"
#include "app/chrome/chrome.h"
#include "app/object/maps_app.h"
#include "app/panels/floating_navigation.h"

namespace maps::app {

namespace {

// Delay before the first points-of-interest fetch once the view is wide enough and zoomed in far
// enough; apply_layout arms it.
constexpr auto kFirstPoiDelay = std::chrono::milliseconds(450);

// Width and height must both be strictly positive, so a zero-sized or inverted rectangle counts as
// having no area.
bool has_area(Rect r) { return r.width() > 0.0 && r.height() > 0.0; }

}  // namespace

// Stores the theme's text scale, spacing and metrics in members, then sizes the navigation card
// from them and hands that size to the floating placement. Returns one leaf that takes 100% of
// both axes and keeps its id in layout_node; the shown code never returns an empty optional.
std::optional<kavra_ui::widget::layout::NodeId> MapsApp::build_layout(kavra_ui::widget::layout::LayoutTree& tree,
                                                                      const kavra_ui::theme::Theme& theme) {
  using kavra_ui::widget::layout::Dimension;
  // The frame's measures come first, so that the card is sized for them in this frame.
  text_scale = theme.text_scale;
  spacing.steps = theme.spacing;
  metrics.values = theme.metrics;
  const Point card = navigation_card_size(metrics.navigation_card_width(), text_scale);
  nav_card_width = card.x;
  nav_card_height = card.y;
  floating.set_card_size(card.x, card.y);
  const auto node = tree.new_leaf({Dimension::percent(1.0), Dimension::percent(1.0)});
  layout_node = node;
  return node;
}

// The viewport is the node's laid-out rectangle moved by offset; if the tree has no layout for the
// node, the previous viewport stays.
void MapsApp::apply_layout(const kavra_ui::widget::layout::LayoutTree& tree, kavra_ui::widget::layout::NodeId node,
                           Point offset) {
  if (const auto rect = tree.layout(node)) {
    viewport = {rect->x0 + offset.x, rect->y0 + offset.y, rect->x1 + offset.x, rect->y1 + offset.y};
  }
  // The first fetch is armed once: only with live services, before any query box exists, with no
  // deadline already pending, a viewport wider than 1 px and zoom 14 or more. Once poi_deadline is
  // set, later layouts do not re-arm it.
  if (live_services && !poi_query_box && !poi_deadline && viewport.width() > 1.0 && model.zoom >= 14.0) {
    poi_deadline = now() + kFirstPoiDelay;
  }
}

double MapsApp::side_panel_width() const {
  const double w = viewport.width();
  // Text scale is clamped to [1, 4] before it widens the panel, and available never drops below 1.
  const double s = std::fmin(std::fmax(static_cast<double>(text_scale), 1.0), 4.0);
  const double available = std::fmax(w - 2.0 * margin(), 1.0);
  // A narrow panel takes the larger of 384*s (capped at available - 52) and min(available, 384).
  // With available 360 and s 1 that is max(308, 360) = 360, so the panel fills the whole width
  // between the margins.
  if (is_narrow()) {
    return std::fmax(std::fmin(384.0 * s, std::fmax(available - 52.0, 1.0)), std::fmin(available, 384.0));
  }
  // A wide panel stays at most 60% of the window. With w 1000 and s 1 (available above 384): cap =
  // 384 and max(420, 300) = 420, so the result is 384; with w 600: cap = 360 and max(252, 300) =
  // 300, so the result is 300.
  const double cap = std::fmin(std::fmin(384.0 * s, available), 0.6 * w);
  return std::fmin(std::fmax(0.42 * w, std::fmin(300.0 * s, cap)), cap);
}

Rect MapsApp::side_panel_rect() const {
  const double left = viewport.x0 + margin();
  // Over a narrow window's map the panel leaves the status chip its foot.
  const double chip = !map_buttons_shown() && status_chip_visible() ? kStatusChipHeight + 12.0 : 0.0;
  // The top sits 12 px below the search bar; the bottom is lifted by the chip height plus 12 only
  // when the map buttons are hidden and the chip shows.
  return {left, viewport.y0 + margin() + bar_height() + 12.0, left + side_panel_width(), viewport.y1 - margin() - chip};
}

Rect MapsApp::search_bar_rect() const {
  const double top = viewport.y0 + margin();
  // In a wide window the bar has the panel's left edge and width, so the two line up.
  if (!is_narrow()) {
    const double left = viewport.x0 + margin();
    return {left, top, left + side_panel_width(), top + bar_height()};
  }
  // A narrow bar starts after the 40 px menu button and a 12 px gap. It reaches the button column
  // but is never narrower than 120 px.
  const double left = viewport.x0 + margin() + 40.0 + 12.0;
  return {left, top, std::max(button_column_edge(), left + 120.0), top + bar_height()};
}

std::optional<Rect> MapsApp::menu_button_rect() const {
  // The menu button exists only in a narrow window: a 40 by 48 box in the top-left margin corner.
  if (!is_narrow()) return std::nullopt;
  const double x = viewport.x0 + margin(), y = viewport.y0 + margin();
  return Rect{x, y, x + 40.0, y + 48.0};
}

bool MapsApp::side_panel_docked() const { return !is_narrow() && !panel_collapsed; }

double MapsApp::free_map_left() const {
  // When the panel is docked, the free map starts 12 px right of it; otherwise it starts at the
  // left margin.
  return side_panel_docked() ? side_panel_rect().x1 + 12.0 : viewport.x0 + margin();
}

bool MapsApp::navigation_card_in_window() const {
  // A narrow window's search results take the card's place while they are shown.
  return model.route.has_value() && floating.is_attached() &&
         (!is_narrow() || (!map_navigation_open && !search_dropdown_shown()));
}

Point MapsApp::viewport_center() const {
  return {(viewport.x0 + viewport.x1) / 2.0, (viewport.y0 + viewport.y1) / 2.0};
}

// A floating rectangle with no area falls back to the viewport, so placement always has a surface.
Rect MapsApp::surface_rect() const { return has_area(floating_rect) ? floating_rect : viewport; }

Rect MapsApp::navigation_card_rect() const { return floating.rect(navigation_card_dock(), surface_rect()); }

Rect MapsApp::navigation_card_dock() const {
  // A wide window docks the card against the whole viewport. A narrow one docks it in the band
  // below the search bar and left of the button column, widened by the attached inset at its top
  // and right.
  if (!is_narrow()) return viewport;
  const double inset = kavra_ui::floating::FloatingPlacement::attached_inset;
  return {viewport.x0, search_bar_rect().y1 + 12.0 - inset, button_column_edge() + inset, viewport.y1};
}

Rect MapsApp::overflow_button_place() const {
  const double m = margin();
  // A 30 px strip along the bottom margin, from the button column to the right margin. It is
  // computed even while the button is hidden, so open_overflow_menu can still place the menu.
  return Rect{button_column_left(), viewport.y1 - m - 30.0, viewport.x1 - m, viewport.y1 - m};
}

std::optional<Rect> MapsApp::overflow_button_rect() const {
  if (!map_buttons_shown() || offline_panel.open) return std::nullopt;
  return overflow_button_place();
}

void MapsApp::open_overflow_menu() {
  // Opened once to learn its size, then again at its place.
  const Rect button = overflow_button_place();
  context_menu.open_at(button.x1, button.y0);
  const Rect first = context_menu.rect();
  // The menu's right edge meets the button's right edge and its bottom sits 6 px above the button.
  // For a button at x1 800, y0 500 and a 200 by 120 menu, it opens at (600, 374).
  context_menu.open_at(button.x1 - first.width(), button.y0 - first.height() - 6.0);
}

bool MapsApp::status_chip_visible() const {
  return status_chip_shown(model.status, in_flight) && !search_dropdown_shown();
}

MapsApp::ChipBand MapsApp::status_chip_band(double width) const {
  const double m = margin();
  if (!map_buttons_shown()) {
    // With the map buttons hidden, the chip band sits on the bottom margin between the left margin
    // and the button column.
    return {viewport.x0 + m, button_column_edge(), viewport.y1 - m - kStatusChipHeight};
  }
  ChipBand band{free_map_left(), button_column_edge(), viewport.y0 + m + bar_height() + 12.0};
  if (!navigation_card_in_window()) return band;
  const Rect card = navigation_card_rect();
  // The card is in the way when it overlaps the chip's row vertically and its left edge, less a 12
  // px gap, lies left of the band's right end.
  const bool in_the_way = card.y0 < band.top + kStatusChipHeight && card.y1 > band.top && card.x0 - 12.0 < band.right;
  if (!in_the_way) return band;
  // A chip that fits left of the card shortens the band; otherwise the band drops to 12 px below
  // the card. With band.left 300 and card.x0 612 there are 300 px: a 280 px chip sets right to
  // 600, and a 320 px chip moves below.
  if (width <= card.x0 - 12.0 - band.left) {
    band.right = card.x0 - 12.0;
  } else {
    band.top = card.y1 + 12.0;
  }
  return band;
}

double MapsApp::text_top_centered(double top, double height, double size) const {
  return maps::text_top_centered(top, height, static_cast<float>(size), text_scale);
}

MapView MapsApp::project_to_screen() const {
  // The map centre is drawn at the viewport's centre, so projections match what apply_layout laid
  // out.
  return map_view_new(model.center.lat, model.center.lon, model.zoom, viewport_center());
}

std::vector<std::size_t> MapsApp::poi_markers() const {
  return visible_poi_indices(project_to_screen(), view_pois, opened_poi, model.zoom >= 16.0 ? 26.0 : 15.0);
}

}  // namespace maps::app
