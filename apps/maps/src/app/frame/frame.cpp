// One frame of the window, painted in a fixed order: the map canvas, the side panel, the scale
// bar, the tile status chip and the chrome over everything.
#include <algorithm>

#include "app/canvas/canvas.h"
#include "app/chrome/chrome.h"
#include "app/object/maps_app.h"
#include "kavra_ui/text/text_renderer.h"
#include "tiles/tile_grid.h"

namespace maps::app {

namespace {

constexpr Colour kScrim{0, 0, 0, 0.5f};

// Whether two rectangles share any area.
bool overlaps(Rect a, Rect b) { return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1; }

// The map buttons give way to a navigation card in the window's top right corner: they move
// below it when there is room, else to its left, else they stay.
Rect map_control_area_for(const MapsApp& app) {
  const Rect vp = app.viewport;
  const double m = app.margin();
  if (!app.navigation_card_in_window()) return vp;
  const Rect card = app.navigation_card_rect();
  const Rect column{app.button_column_left(), vp.y0, vp.x1, vp.y0 + m + 192.0};
  if (!overlaps(card, column)) return vp;
  if (vp.y1 > card.y1 && app.overflow_button_place().y0 - 12.0 >= card.y1 + m + 192.0) {
    return {vp.x0, card.y1, vp.x1, vp.y1};
  }
  if (card.x0 - 12.0 - 40.0 >= app.free_map_left()) return {vp.x0, vp.y0, card.x0 - 12.0 + m, vp.y1};
  return vp;
}

}  // namespace

void MapsApp::draw(kavra_ui::app::DrawContext& ctx) {
  auto& scene = ctx.scene;
  const Affine& t = ctx.transform;
  const Theme& theme = ctx.theme;
  const bool narrow = is_narrow();

  // 1. A fresh control list and redraw instant; the text scale this frame is painted with,
  // and the navigation card's size for its content.
  controls.clear();
  redraw_at.reset();
  text_scale = ctx.text.text_scale();
  fit_navigation_card(ctx.text);

  // 2. Where the map buttons go.
  map_control_area = map_control_area_for(*this);

  // 3. The basemap style and the map's colours follow the theme.
  tiles.set_dark_basemap(is_dark_theme(theme));
  const MapPalette palette = map_palette(theme);

  // 4. Labels stay clear of a side panel that covers the map.
  Rect label_area = viewport;
  if (narrow && map_navigation_open) label_area.x0 = std::min(side_panel_rect().x1 + 12.0, viewport.x1);

  // 5. The ground.
  const Point centre = viewport_center();
  const bool tiles_drawn = draw_tiles(scene, t, viewport, tiles, model, palette.land, centre);
  if (tiles.retry_due) redraw_by(*tiles.retry_due);
  const bool no_sample = sample_basemap_is_empty(sample_basemap);
  const MapView view = project_to_screen();
  if (!tiles_drawn) {
    if (no_sample) {
      draw_tile_placeholders(scene, t, viewport, model.center, model.zoom, palette, centre);
    } else {
      draw_sample_basemap(scene, t, viewport, view, sample_basemap, palette);
    }
  }

  // 6. What lies on the map.
  if (traffic_shown) draw_traffic(scene, t, view, traffic, palette);
  if (model.route) draw_route(scene, t, view, *model.route, palette);
  if (model.mode == TravelMode::Transit && model.transit_choice < model.transit.size()) {
    draw_transit_journey(scene, t, view, model.transit[model.transit_choice], theme, palette, label_area);
  }
  draw_pois(scene, t, ctx.text, view, view_pois, poi_markers(), opened_poi, theme, palette, label_area);
  draw_place_markers(scene, t, ctx.text, view, model, theme, palette, label_area);

  // 7. The side panel; in a narrow window it lies over a scrim that closes it.
  if (!narrow) {
    if (!search_dropdown_shown()) draw_side_panel(ctx, palette);
  } else if (map_navigation_open) {
    fill_solid_rect(scene, t, viewport, kScrim);
    controls.push_back({viewport, panel_command::CloseNavigation{}});
    if (!search_dropdown_shown()) draw_side_panel(ctx, palette);
  }

  // 8. The scale bar, left of the overflow button's column; not over a narrow window's panel.
  if (!(narrow && map_navigation_open))
    draw_scale_bar(scene, t, ctx.text, viewport, model, theme, button_column_edge());

  // 9. Why the map is empty.
  if (!tiles_drawn && no_sample && !(narrow && map_navigation_open)) {
    const bool unavailable = !tiles.failures.empty() && tiles.pending.empty();
    const std::string_view label = unavailable ? "Map imagery unavailable offline" : "Loading map…";
    const double left = side_panel_docked() ? side_panel_rect().x1 + 12.0 : viewport.x0;
    const double cx = (left + viewport.x1) / 2.0, cy = centre.y;
    const double half = (measure_text(ctx.text, label, 13.0f) + 44.0) / 2.0;
    const Rect chip{cx - half, cy - 17.0, cx + half, cy + 17.0};
    shadow_card(scene, t, chip, theme, 17.0);
    fill_dot(scene, t,
             {.centre = {chip.x0 + 18.0, cy}, .radius = 4.0, .colour = unavailable ? theme.warning : theme.accent});
    draw_text_at(scene, ctx.text, t, label, theme.ink, chip.x0 + 30.0, text_top_centered(chip.y0, 34.0, 13.0), 13.0f);
  }

  // 10. Buttons, menus, sheet and panels over the map.
  draw_map_chrome(ctx, palette);
}

}  // namespace maps::app
