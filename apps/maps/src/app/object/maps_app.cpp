#include "app/object/maps_app.h"

#include <algorithm>
#include <utility>

namespace maps::app {

namespace {

kavra_ui::widget::ContextMenu overflow_menu() {
  kavra_ui::widget::ContextMenu menu;
  // Items are activated by index; their callbacks are never relied on.
  for (const char* label : {"Attribution", "Offline maps", "Licenses", "Float navigation"}) {
    menu.push_item({label, [] {}});
  }
  return menu;
}

bool download_incomplete(const TileLayer& tiles) {
  return tiles.download_total > 0 && tiles.download_done < tiles.download_total;
}

}  // namespace

MapsApp::MapsApp(MapModel model_in, SampleBasemap basemap, TileLayer tiles_in, bool navigation_open, bool live)
    : MapsApp(kavra_ui::sync::channel<net::ServiceReply>(), std::move(model_in), std::move(basemap),
              std::move(tiles_in), navigation_open, live) {}

MapsApp::MapsApp(ReplyChannel channel, MapModel model_in, SampleBasemap basemap, TileLayer tiles_in,
                 bool navigation_open, bool live)
    : model(std::move(model_in)),
      sample_basemap(std::move(basemap)),
      search_box(new_search_box()),
      endpoint_editor(new_endpoint_editor()),
      result_tx(std::move(channel.first)),
      result_rx(std::move(channel.second)),
      tiles(std::move(tiles_in)),
      context_menu(overflow_menu()),
      sheet(new_attribution_sheet()),
      // The cache on disk is counted when the panel opens, which it counts again anyway: walking
      // a large cache here would hold back the window.
      offline_panel(new_offline_panel(0)),
      live_services(live),
      map_navigation_open(navigation_open) {}

MapsApp maps_app_from_parts(MapModel model, SampleBasemap basemap, TileLayer tiles, bool map_navigation_open,
                            bool live_services) {
  return MapsApp(std::move(model), std::move(basemap), std::move(tiles), map_navigation_open, live_services);
}

MapsApp maps_app_new() { return maps_app_from_parts(default_model(), SampleBasemap{}, new_tile_layer(), false, true); }

bool MapsApp::needs_tick() const {
  return in_flight != 0 || !document_loaded || !places_to_forget.empty() || locating || location_rx.has_value() || poi_deadline.has_value() ||
         !tiles.pending.empty() || download_incomplete(tiles);
}

bool MapsApp::is_animating() const {
  return in_flight != 0 || search_box.open || search_box.deadline.has_value() || endpoint_editor.deadline.has_value() ||
         offline_panel.deadline.has_value() || poi_deadline.has_value() ||
         endpoint_editor.active != EndpointField::None || locating || location_rx.has_value() ||
         !tiles.pending.empty() || download_incomplete(tiles) || floating.is_dragging() ||
         (!animations_frozen && floating.is_handoff_animating(now())) || tooltip_host.is_pending() ||
         redraw_at.has_value();
}

// Between ticks only the timers change what a tick does; requests, tiles and the location
// worker answer on channels, which wake the launcher. Nothing on screen moves by itself
// (the text fields draw a steady caret) but the floating card's drag and hand-off, and what
// the last frame showed until `redraw_at` (a failed tile backing off, the panel's clock).
// Places still to be forgotten go a step a tick, so those ticks come every frame.
std::optional<Instant> MapsApp::next_tick_at() const {
  if (!document_loaded || !places_to_forget.empty() || floating.is_dragging() ||
      (!animations_frozen && floating.is_handoff_animating(now()))) {
    return std::nullopt;
  }
  Instant next = Instant::max();
  for (const auto& deadline : {search_box.deadline, endpoint_editor.deadline, offline_panel.deadline, poi_deadline,
                               tooltip_host.shows_at(), redraw_at}) {
    if (deadline) next = std::min(next, *deadline);
  }
  return next;
}

std::optional<Rect> MapsApp::overlay_rect() const {
  if (sheet.is_open()) return sheet.view.rect();
  if (offline_panel.open) {
    if (offline_panel.offline_panel_hits.empty()) return std::nullopt;
    return offline_panel.offline_panel_hits.front().rect;
  }
  return std::nullopt;
}

kavra_actions::resource::ResourcePage MapsApp::list_resources_page(
    kavra_ui::app::State& state, const kavra_actions::resource::ResourcePageRequest& request) {
  kavra_actions::resource::ResourcePage page;
  page.complete = true;
  if (request.cursor.empty() && request.limit > 0) page.resources = list_resources(state);
  return page;
}

std::optional<kavra_ui::floating_surface::SurfaceDescription> MapsApp::take_handoff() {
  return std::exchange(pending_handoff, std::nullopt);
}

}  // namespace maps::app
