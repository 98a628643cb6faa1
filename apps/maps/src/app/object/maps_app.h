#pragma once
// The one application object. The toolkit owns it behind `ToolkitApp`, calls its operations on
// the user-interface thread and drops it when the launcher ends. It holds the model copy, every
// panel and widget of the window, the tile layer, the ends of the result channels, the timers
// and the flags the panels read and write.
//
// Its operations live in one source file per concern (requests, update, dispatch, input,
// controls, layout and drawing, the panels, resources, accessibility, the floating surface).

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/canvas/traffic.h"
#include "app/object/attribution_sheet.h"
#include "app/object/panel_command.h"
#include "app/paint/layout_tokens.h"
#include "app/paint/map_view.h"
#include "app/paint/palette.h"
#include "doc/model_reader.h"
#include "doc/place_cache.h"
#include "endpoint_editor/endpoint_editor.h"
#include "kavra_ui/action_host/action_host.h"
#include "kavra_ui/app/toolkit_app.h"
#include "kavra_ui/floating/placement.h"
#include "kavra_ui/sync/channel.h"
#include "kavra_ui/widget/context_menu.h"
#include "kavra_ui/widget/tooltip.h"
#include "location/location_worker.h"
#include "model/maps_action.h"
#include "model/model.h"
#include "net/service_reply.h"
#include "offline_panel/offline_panel.h"
#include "sample/sample_basemap.h"
#include "search_box/local_search.h"
#include "search_box/search_box.h"
#include "tiles/tile_layer.h"

namespace maps::app {

using kavra_ui::scene::Point;
using kavra_ui::scene::Rect;
using Clock = std::chrono::steady_clock;
using Instant = Clock::time_point;

// What a road route or transit request asked for. Its reply is applied only while it answers
// the latest plan request and the model still asks for the same mode, time and endpoints: an
// answer that comes after the user asked for something else is dropped.
struct PlanAsk {
  std::uint64_t generation = 0;
  TravelMode mode = TravelMode::Car;
  LatLon origin;
  LatLon dest;
  TransitTime time;  // what a transit request was for; a road route ignores it
};

// The text each endpoint field last sent to the geocoder, until the field is edited or a
// place is chosen for it; suggestions that come back for another text are dropped.
struct EndpointAsks {
  std::optional<std::string> origin;
  std::optional<std::string> destination;
  std::optional<std::string>& of(EndpointField field) { return field == EndpointField::Origin ? origin : destination; }
};

inline constexpr std::uint8_t kNoControl = 255;
inline constexpr std::size_t kMaxViewPois = 140;

class MapsApp final : public kavra_ui::app::ToolkitApp, public kavra_ui::app::FloatingSurfaceHost {
 public:
  // Parts owned by value, in declared order.
  MapModel model;
  SampleBasemap sample_basemap;
  kavra_ui::action_host::ActionHost action_host;
  kavra_ui::widget::TooltipHost tooltip_host;
  SearchBox search_box;
  EndpointEditor endpoint_editor;
  std::vector<Control> controls;  // emptied at the start of every draw, filled by the painters
  net::ReplySender result_tx;
  net::ReplyReceiver result_rx;
  std::optional<kavra_ui::sync::Receiver<LocationOutcome>> location_rx;
  LocationSettings location_settings;  // where each location request finds the portal
  std::optional<kavra_ui::app::InvocationResult> invocation_result;
  TileLayer tiles;
  std::vector<Poi> view_pois;  // at most kMaxViewPois
  std::optional<std::string> opened_poi;
  kavra_ui::widget::ContextMenu context_menu;
  AttributionSheet sheet;
  OfflinePanel offline_panel;
  TrafficOverlay traffic;
  std::optional<kavra_ui::floating_surface::SurfaceDescription> pending_handoff;
  std::uint64_t plan_generation = 0;  // raised by every road route and transit request
  std::optional<PlanAsk> plan_ask;
  EndpointAsks endpoint_asks;

  // Layout.
  std::optional<kavra_ui::widget::layout::NodeId> layout_node;
  Rect viewport;
  Rect map_control_area;
  Rect floating_rect;  // what the host gave for the floating surface
  Rect nav_card_rect;
  Rect nav_end_rect;
  bool nav_end_hover = false;

  // Theme measures, copied from the theme by build_layout; draw takes the text scale from its
  // text renderer.
  float text_scale = 1.0f;
  Spacing spacing;
  Metrics metrics;
  float nav_card_scale = 1.0f;  // the text scale the navigation card's rectangles are for
  double nav_card_cache = 0.0;
  // The first step's instruction as the card shows it (a few lines at most), with what it was
  // fitted for: the instruction, the card's width, the text scale and the dock's height.
  struct FittedInstruction {
    std::string source;
    double width = 0.0;
    float scale = 0.0f;
    double room = 0.0;
    std::string shown;
    double height = 0.0;
  };
  FittedInstruction nav_instruction;

  // Side panel.
  double panel_scroll = 0.0;
  double panel_content_height = 0.0;
  double panel_visible_height = 0.0;

  // Pointer.
  Point pointer;
  Point drag_last;
  bool pressed = false;
  bool drag_armed = false;
  std::uint8_t hovered_control = kNoControl;

  // Flags and counters.
  bool traffic_shown = false;
  std::uint32_t in_flight = 0;
  std::optional<Instant> poi_deadline;
  std::optional<LatLonBox> poi_query_box;
  std::uint64_t poi_generation = 0;
  bool document_loaded = false;
  std::optional<MapModel> document_view;  // the document's stored fields at the last read-back
  ModelReader document_reader;            // follows the document between read-backs
  std::vector<CachedPlace> places_to_forget;  // beyond the cache's bound, newest first
  bool live_services = false;
  bool locating = false;
  bool invocation_pending = false;
  kavra_ui::app::InvocationToken invocation_token{};
  bool map_navigation_open = false;
  bool panel_collapsed = false;
  bool animations_frozen = false;
  // When what the last frame shows goes out of date by itself: a failed tile in view may be
  // asked for again, a clock on the panel turns to the next minute. Every draw sets it anew.
  std::optional<Instant> redraw_at;

  // The floating navigation surface.
  kavra_ui::floating::FloatingPlacement floating;
  std::uint8_t floating_attachment = 0;
  double nav_card_width = 0.0;
  double nav_card_height = 0.0;

  // The one place the application reads the monotonic clock; tests move time through it.
  std::function<Instant()> now = [] { return Clock::now(); };

  MapsApp(MapModel model, SampleBasemap basemap, TileLayer tiles, bool map_navigation_open, bool live_services);

  // Lowers `redraw_at` to `at`.
  void redraw_by(Instant at) { redraw_at = std::min(redraw_at.value_or(Instant::max()), at); }

  // What local search looks through: the model's places and the view's points of interest.
  KnownPlaces known_places() const { return {model, view_pois}; }

  // ToolkitApp, in the trait's order.
  const kavra_ui::app::FloatingSurfaceHost* floating_host() const override { return this; }
  kavra_ui::app::FloatingSurfaceHost* floating_host_mut() override { return this; }
  // The model's first read, which a document of many places makes long, is done here.
  void document_opened(const kdoc::Document& document) override { (void)document_reader.read(document); }
  void update(kavra_ui::app::State& state) override;
  std::optional<kavra_ui::widget::layout::NodeId> build_layout(kavra_ui::widget::layout::LayoutTree& tree,
                                                               const kavra_ui::theme::Theme& theme) override;
  void apply_layout(const kavra_ui::widget::layout::LayoutTree& tree, kavra_ui::widget::layout::NodeId node,
                    Point offset) override;
  void draw(kavra_ui::app::DrawContext& ctx) override;
  void handle_event(const kavra_ui::input::Event& event, kavra_ui::input::EventContext& ctx,
                    kavra_ui::app::State& state) override;
  std::vector<std::string> action_ids() const override;
  std::string app_name() const override { return "MapsApp"; }
  std::string app_key() const override { return "maps_app"; }
  std::string type_name() const override { return "maps::app::MapsApp"; }
  // The name the desktop entry gives, not the type's.
  std::string window_title() const override { return "Maps"; }
  std::optional<Rect> viewport_rect() const override { return viewport; }
  std::optional<kavra_ui::a11y::AccessNode> accessibility_tree() const override;
  std::optional<Rect> control_bounds(std::size_t index) const override;
  bool activate_control(std::string_view id, kavra_ui::app::Activation activation,
                        kavra_ui::app::State& state) override;
  void set_freeze_animations(bool frozen) override { animations_frozen = frozen; }
  bool needs_tick() const override;
  bool is_animating() const override;
  std::optional<Instant> next_tick_at() const override;
  std::vector<kavra_actions::resource::Resource> list_resources(kavra_ui::app::State& state) override;
  kavra_actions::resource::ResourcePage list_resources_page(
      kavra_ui::app::State& state, const kavra_actions::resource::ResourcePageRequest& request) override;
  std::optional<kavra_actions::resource::Resource> resolve_resource(kavra_ui::app::State& state,
                                                                    std::string_view uri) override;
  std::optional<kavra_ui::bound_dispatch::TypedActionReport> take_host_pending() override {
    return action_host.take_pending();
  }
  kavra_ui::app::ActionOutcome handle_action(kavra_ui::app::ActionInput input, std::string_view id,
                                             std::span<const std::uint8_t> args, kavra_ui::app::State& state) override;
  kavra_ui::app::InvocationOutcome handle_action_in_context(const kavra_ui::app::InvocationToken& token,
                                                            kavra_ui::app::ActionInput input, std::string_view id,
                                                            std::span<const std::uint8_t> args,
                                                            kavra_ui::app::State& state) override;
  std::optional<kavra_ui::app::InvocationResult> take_invocation_result(
      const kavra_ui::app::InvocationToken& token) override;
  bool is_dragging_floating() const override { return floating.is_dragging(); }
  std::optional<Rect> overlay_rect() const override;
  void draw_frame(kavra_ui::app::DrawContext& ctx) override { draw(ctx); }

  // FloatingSurfaceHost, in the trait's order.
  std::optional<kavra_ui::floating_surface::SurfaceDescription> take_handoff() override;
  void draw_floating_surface(kavra_ui::app::DrawContext& ctx) override;
  std::vector<kavra_ui::floating_surface::SurfaceSpec> floating_surface_specs() const override;
  std::vector<std::string> floating_surface_ids() const override;
  void set_floating_rect(Rect rect) override { floating_rect = rect; }
  void handle_floating_event(const kavra_ui::floating_surface::SurfaceEvent& event) override;

  // Requests started by the shell.
  void submit_search(kavra_ui::app::State* state);
  void start_endpoint_search(const EndpointEvent& event);
  void start_route_request();
  void start_transit_request();
  void start_locate();
  void replan();

  // Action dispatch: writes the action into the document and reads the model back.
  void dispatch_action(kavra_ui::app::State& state, const MapsAction& action);
  // Places from search answers beyond the cache's bound leave the document, a step per tick:
  // found once, then forgotten oldest first.
  void forget_cached_places(kavra_ui::app::State& state);
  // Whether the shell shows or refers to the place: the selection, a result or suggestion on
  // screen, an endpoint.
  bool holds_place(const Place& place) const;

  // Input and view navigation.
  void pan_view(double dx, double dy);
  void zoom_view_at(double dz, double x, double y);
  void schedule_poi_refresh();
  void activate_map_control(std::size_t index);
  void set_traffic(bool on);
  LatLonBox visible_bbox() const;
  void fit_view_to_points(std::span<const LatLon> points);
  void fit_route();
  void fit_active_plan();

  // Controls, panel commands and shell actions.
  std::optional<CommandDescription> describe_panel_command(const PanelCommand& command) const;
  void run_panel_command(const PanelCommand& command, kavra_ui::app::State& state);
  std::vector<SemanticControl> semantic_controls() const;

  // Selection and place operations.
  void select_place(std::string_view id);
  void open_poi(std::string_view id);
  std::vector<Poi> nearby_pois() const;
  void toggle_selected_saved(kavra_ui::app::State& state);
  void destination_from_selection();
  void transit_to_selected(kavra_ui::app::State& state);
  // Makes `mode` the travel mode and plans by it; the mode is stored with the plan that
  // answers, or at once when no plan is asked for.
  void plan_in_mode(kavra_ui::app::State& state, TravelMode mode);
  void directions_to_poi();
  void replan_transit();
  void set_panel_mode(PanelMode mode);
  LatLon route_origin();
  void end_navigation(kavra_ui::app::State& state);
  bool search_dropdown_shown() const;

  // Frame layout rules.
  double margin() const { return spacing.margin(); }
  double bar_height() const { return spacing.field(); }
  bool is_narrow() const { return viewport.width() < metrics.compact_width(); }
  double side_panel_width() const;
  Rect side_panel_rect() const;
  Rect search_bar_rect() const;
  std::optional<Rect> menu_button_rect() const;
  bool side_panel_docked() const;
  // Where the free map begins: right of a docked side panel, else inside the window's margin.
  double free_map_left() const;
  bool navigation_card_in_window() const;
  Point viewport_center() const;
  Rect surface_rect() const;
  Rect navigation_card_rect() const;
  // Where the attached card sits in its top-right corner: the viewport; in a narrow window the
  // part below the search bar and left of the map buttons, so that it covers neither.
  Rect navigation_card_dock() const;
  // A narrow window's open panel lies over the map on a scrim that closes it: the map buttons
  // and the overflow button are not shown then.
  bool map_buttons_shown() const { return !(is_narrow() && map_navigation_open); }
  // The column of the map buttons and the overflow button at the right: its left side, and the
  // edge that what lies beside the column keeps left of.
  double button_column_left() const { return viewport.x1 - margin() - 40.0; }
  double button_column_edge() const { return button_column_left() - 12.0; }
  // Where the overflow button sits at the bottom right, shown or not.
  Rect overflow_button_place() const;
  // The overflow button; none while it is not shown (above, or under the open offline panel).
  std::optional<Rect> overflow_button_rect() const;
  // Opens the overflow menu so that it ends left of and above the button's top right corner.
  void open_overflow_menu();
  // The status chip is painted this frame.
  bool status_chip_visible() const;
  // Where a status chip `width` wide goes: centred on the window within [left, right] at `top`.
  // Under the search bar on the free map, beside the navigation card or below it where the card
  // leaves too little room; at the foot of a narrow window's open panel, which leaves it room.
  struct ChipBand {
    double left = 0.0;
    double right = 0.0;
    double top = 0.0;
  };
  ChipBand status_chip_band(double width) const;
  double text_top_centered(double top, double height, double size) const;
  MapView project_to_screen() const;
  // Indices into `view_pois` of the markers drawn this frame.
  std::vector<std::size_t> poi_markers() const;

  // The floating navigation surface.
  std::optional<kavra_ui::floating_surface::SurfaceDescription> navigation_surface(Rect host_rect) const;
  // Shot mode only: puts the surface into one of its named review states.
  void place_floating_navigation(std::string_view state);
  // Paints the card and records its two hit rectangles; the map chrome calls it in the window.
  void draw_navigation_card(kavra_ui::app::DrawContext& ctx);
  // The card's size for this frame: its width (in a narrow window no wider than the room left
  // of the map buttons) and the height its content takes.
  void fit_navigation_card(kavra_ui::text::TextRenderer& text);
  // Fits the first step's instruction into `nav_instruction` for a card `width` wide.
  void fit_navigation_instruction(kavra_ui::text::TextRenderer& text, double width);

  // Map chrome, context menu and attribution sheet.
  void draw_map_chrome(kavra_ui::app::DrawContext& ctx, const MapPalette& palette);
  Rect map_control_rect(std::size_t index) const;
  std::uint8_t hit_map_control(double x, double y) const;
  bool sheet_handle_event(const kavra_ui::input::Event& event, const kavra_ui::input::EventContext& ctx);
  bool route_context_menu_event(const kavra_ui::input::Event& event, const kavra_ui::input::EventContext& ctx);
  void activate_context_menu_item(std::size_t index);

  // Offline maps panel.
  // Opens it with the size of the tile cache and what of each saved area it holds.
  void show_offline_panel();
  void count_cached_area_tiles();
  bool offline_panel_event(const kavra_ui::input::Event& event, const kavra_ui::input::EventContext& ctx);
  void run_offline_action(const OfflineHitKind& kind, kavra_ui::app::State& state);
  void draw_offline_panel(kavra_ui::app::DrawContext& ctx);

  // Search box, endpoint editor, side panel and directions panel.
  // A key for the open search box; answers whether it was handled.
  bool search_box_key(const kavra_ui::input::Event& event, const kavra_ui::input::EventContext& ctx,
                      kavra_ui::app::State& state);
  // A key for the endpoint field being edited.
  EndpointEvent endpoint_editor_key(const kavra_ui::input::Event& event, const kavra_ui::input::EventContext& ctx);
  // A press on the editor's hits, tested from the last to the first; none when no hit holds it.
  std::optional<EndpointEvent> endpoint_editor_press(const kavra_ui::input::Event& event,
                                                     const kavra_ui::input::EventContext& ctx);
  void draw_side_panel(kavra_ui::app::DrawContext& ctx, const MapPalette& palette);

 private:
  using ReplyChannel = std::pair<net::ReplySender, net::ReplyReceiver>;
  MapsApp(ReplyChannel channel, MapModel model, SampleBasemap basemap, TileLayer tiles, bool map_navigation_open,
          bool live_services);
};

// A provisional road route: along the origin's parallel, then the destination's meridian.
Route estimate_route(LatLon from, LatLon to, TravelMode mode);

MapsApp maps_app_from_parts(MapModel model, SampleBasemap basemap, TileLayer tiles, bool map_navigation_open,
                            bool live_services);
// The live application: default model, a tile layer with its worker, live services on.
MapsApp maps_app_new();

}  // namespace maps::app
