// Pointer, wheel and keyboard input: each event goes to the first part of the shell that
// claims it, from the modal sheet down to the map itself.
#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <limits>

#include "app/object/maps_app.h"
#include "kavra_ui/widget/event_scope.h"

namespace maps::app {

namespace {

using kavra_ui::input::Event;
using kavra_ui::input::EventContext;
using kavra_ui::input::NamedKey;
using kavra_ui::widget::contains;

// A move of at most 0.5 px on both axes does not pan, but drag_last still advances, so jitter is
// dropped rather than summed.
constexpr double kDragJitter = 0.5;
constexpr double kWheelZoomPerLine = 0.35;
constexpr double kWheelScrollPerLine = 36.0;
constexpr double kPanelScrollTop = 50.0;
constexpr double kKeyPan = 80.0;
// Indexed by the value hit_map_control returns, in the same order as the cases of
// activate_map_control.
constexpr std::array<const char*, 4> kMapControlTips{"Zoom in", "Zoom out", "My location", "Traffic"};

Rect grown(const Rect& r, double by) { return {r.x0 - by, r.y0 - by, r.x1 + by, r.y1 + by}; }

double distance(Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y); }

bool is_escape(const Event& event) {
  const auto* key = std::get_if<kavra_ui::input::Key>(&event);
  return key != nullptr && key->named == NamedKey::Escape;
}

void pointer_move(MapsApp& app, const kavra_ui::input::PointerMove& move, const Event& event, EventContext& ctx) {
  // Pointer coordinates are divided by the context's scale; a scale of zero or less is taken as 1.
  const double scale = ctx.scale > 0.0 ? ctx.scale : 1.0;
  app.pointer = {move.x / scale, move.y / scale};
  if (app.floating.is_dragging()) {
    // While the card is dragged, its rectangle grown by 8 px is the grip, and no other part sees
    // the move.
    const Rect grip = grown(app.navigation_card_rect(), 8.0);
    if (app.floating.update_drag(grip, app.pointer, app.surface_rect())) {
      app.pending_handoff = app.navigation_surface(grip);
    }
    ctx.handled = true;
    return;
  }
  // The end button is hovered only while a route exists and neither the offline panel nor the
  // context menu covers it; handled is set only when that changes.
  const bool over_end = app.model.route.has_value() && !app.offline_panel.open && !app.context_menu.is_open() &&
                        contains(app.nav_end_rect, app.pointer);
  if (over_end != app.nav_end_hover) {
    app.nav_end_hover = over_end;
    ctx.handled = true;
  }

  // All three text fields get every move, whichever one has focus.
  forward_text_input_event(app.search_box.input, event, ctx);
  forward_text_input_event(app.endpoint_editor.origin_input, event, ctx);
  forward_text_input_event(app.endpoint_editor.destination_input, event, ctx);
  if (app.context_menu.is_open() && app.route_context_menu_event(event, ctx)) ctx.handled = true;
  if (app.offline_panel.open && app.offline_panel_event(event, ctx)) ctx.handled = true;

  if (app.pressed && app.drag_armed) {
    const double dx = app.pointer.x - app.drag_last.x;
    const double dy = app.pointer.y - app.drag_last.y;
    if (std::abs(dx) > kDragJitter || std::abs(dy) > kDragJitter) {
      app.pan_view(dx, dy);
      ctx.handled = true;
    }
    app.drag_last = app.pointer;
  }

  // While a button is held, or the map buttons are hidden, no control counts as hovered.
  const std::uint8_t hovered = app.pressed || !app.map_buttons_shown()
                                   ? kNoControl
                                   : app.hit_map_control(app.pointer.x, app.pointer.y);
  std::optional<kavra_ui::widget::TooltipRequest> tip;
  const auto menu = app.menu_button_rect();
  const auto more = app.overflow_button_rect();
  // Tips are tried in order: map control, then menu button, then overflow button, so a hovered
  // control wins.
  if (hovered < kMapControlTips.size()) {
    tip = {kMapControlTips[hovered], app.map_control_rect(hovered)};
  } else if (app.is_narrow() && menu && contains(*menu, app.pointer)) {
    tip = {"Menu", *menu};
  } else if (more && contains(*more, app.pointer)) {
    tip = {"More", *more};
  }
  const bool tip_changed = app.tooltip_host.on_pointer(std::move(tip), app.now());
  // The move counts as handled when the tip or the hovered control changed.
  if (tip_changed || hovered != app.hovered_control) ctx.handled = true;
  app.hovered_control = hovered;
}

// The nearest place marker whose raised pin lies within reach of the pointer.
const Place* place_marker_at(const MapsApp& app, Point pointer) {
  const MapView view = app.project_to_screen();
  const Place* best = nullptr;
  double best_distance = std::numeric_limits<double>::infinity();
  for (const auto& place : app.model.places) {
    const bool selected = app.model.selected == place.id;
    Point pin = map_view_to_screen(view, place.pos);
    // Pins are hit above their anchor: 30 px up with a 18 px reach when selected, 22 px up with a
    // 14 px reach otherwise. A pointer 10 px from an unselected pin's raised point hits; one 16 px
    // away misses.
    pin.y -= selected ? 30.0 : 22.0;
    const double d = distance(pointer, pin);
    if (d <= (selected ? 18.0 : 14.0) && d < best_distance) {
      best = &place;
      best_distance = d;
    }
  }
  return best;
}

const Poi* poi_marker_at(const MapsApp& app, Point pointer) {
  const MapView view = app.project_to_screen();
  // The reach is 9 px at zoom 16 or more, otherwise 4.5 px, plus 4 px for the opened marker, plus
  // 6 px of slack. At zoom 16 the opened marker is hit within 19 px.
  const double base = app.model.zoom >= 16.0 ? 9.0 : 4.5;
  const Poi* best = nullptr;
  double best_distance = std::numeric_limits<double>::infinity();
  for (const std::size_t index : app.poi_markers()) {
    // Indices past view_pois are skipped.
    if (index >= app.view_pois.size()) continue;
    const Poi& poi = app.view_pois[index];
    const double reach = base + (app.opened_poi == poi.id ? 4.0 : 0.0) + 6.0;
    const double d = distance(pointer, map_view_to_screen(view, {poi.lat, poi.lon}));
    if (d <= reach && d < best_distance) {
      best = &poi;
      best_distance = d;
    }
  }
  return best;
}

bool keeps_search_dropdown(const PanelCommand& command) {
  // Clearing the query or choosing a result keeps the dropdown open; every other command closes
  // it.
  const auto* search = std::get_if<panel_command::Search>(&command);
  return search != nullptr && (std::holds_alternative<search_target::Clear>(search->target) ||
                               std::holds_alternative<search_target::Result>(search->target));
}

bool is_search_field(const PanelCommand& command) {
  const auto* search = std::get_if<panel_command::Search>(&command);
  return search != nullptr && std::holds_alternative<search_target::Field>(search->target);
}

// Runs the item the open context menu reports as chosen, if any.
void route_to_context_menu(MapsApp& app, const Event& event, EventContext& ctx) {
  app.route_context_menu_event(event, ctx);
  if (const auto item = app.context_menu.take_activated()) app.activate_context_menu_item(*item);
}

// Answers whether the press was used.
bool primary_press(MapsApp& app, const Event& event, EventContext& ctx, kavra_ui::app::State& state) {
  // The open menu and offline panel come first, then the route's end button and card, then the
  // endpoint editor, panel controls, map buttons and markers; the empty map comes last and arms a
  // drag.
  const Point at = app.pointer;
  // The open menu and the modal offline panel lie over the navigation card and take the press.
  if (app.context_menu.is_open()) {
    app.pressed = true;
    route_to_context_menu(app, event, ctx);
    return true;
  }
  if (app.offline_panel.open) {
    app.pressed = true;
    if (app.offline_panel_event(event, ctx)) return true;
    const auto& hits = app.offline_panel.offline_panel_hits;
    // Offline hits are searched from the back, and any hit is used.
    for (auto hit = hits.rbegin(); hit != hits.rend(); ++hit) {
      if (!contains(hit->rect, at)) continue;
      const OfflineHitKind kind = hit->kind;  // the action may close the panel and drop its hits
      app.run_offline_action(kind, state);
      return true;
    }
  }
  if (app.model.route) {
    // These two branches return before pressed is set, so the press neither marks the button as
    // held nor arms a map drag.
    if (contains(app.nav_end_rect, at)) {
      app.end_navigation(state);
      app.nav_end_hover = false;
      return true;
    }
    if (contains(app.nav_card_rect, at)) {
      // The card size is refreshed before the drag begins, so the drag uses the size this frame's
      // layout measured.
      app.floating.set_card_size(app.nav_card_width, app.nav_card_height);
      // From where the card is docked, so that it does not jump when the drag starts.
      app.floating.begin_drag(app.navigation_card_dock(), app.surface_rect(), at);
      return true;
    }
  }
  app.pressed = true;

  if (app.model.panel == PanelMode::Directions) {
    if (const auto endpoint = app.endpoint_editor_press(event, ctx)) {
      app.start_endpoint_search(*endpoint);
      return true;
    }
  }
  for (auto control = app.controls.rbegin(); control != app.controls.rend(); ++control) {
    if (!contains(control->rect, at)) continue;
    const PanelCommand command = control->command;  // running it may repaint the list
    if (!keeps_search_dropdown(command)) close_search_dropdown(app.search_box);
    // Any panel control ends endpoint editing before its command runs.
    end_endpoint_edit(app.endpoint_editor);
    app.run_panel_command(command, state);
    if (is_search_field(command)) {
      focus_text_input(app.search_box.input);
      forward_text_input_event(app.search_box.input, event, ctx);
    }
    return true;
  }

  close_search_dropdown(app.search_box);
  end_endpoint_edit(app.endpoint_editor);
  if (const std::uint8_t button = app.map_buttons_shown() ? app.hit_map_control(at.x, at.y) : kNoControl;
      button != kNoControl) {
    app.activate_map_control(button);
    return true;
  }
  if (const Place* place = place_marker_at(app, at)) {
    // The id is copied, so select_place does not read through a pointer into model.places while it
    // runs.
    const std::string id = place->id;
    app.select_place(id);
    return true;
  }
  if (const Poi* poi = poi_marker_at(app, at)) {
    const std::string id = poi->id;
    app.open_poi(id);
    return true;
  }
  // A press on empty map closes the opened point of interest and starts a map drag from here.
  app.opened_poi.reset();
  app.drag_armed = true;
  app.drag_last = at;
  return true;
}

void wheel(MapsApp& app, const kavra_ui::input::Wheel& wheel) {
  const double lines = wheel.lines_y();
  const Rect panel = app.side_panel_rect();
  // Over the panel, but not in its top 50 px, the wheel scrolls; in a narrow window it scrolls
  // only while map navigation is open. Everywhere else it zooms about the pointer.
  const bool over_panel = !(app.is_narrow() && !app.map_navigation_open) && contains(panel, app.pointer) &&
                          app.pointer.y > panel.y0 + kPanelScrollTop;
  if (over_panel) {
    // Scroll stays within [0, content - visible]. With content 900 and visible 600 the limit is
    // 300; one line up from 0 stays at 0.
    const double room = std::max(app.panel_content_height - app.panel_visible_height, 0.0);
    app.panel_scroll = std::clamp(app.panel_scroll - kWheelScrollPerLine * lines, 0.0, room);
  } else {
    app.zoom_view_at(kWheelZoomPerLine * lines, app.pointer.x, app.pointer.y);
  }
}

// The map's own keys; answers whether the key was one of them.
bool map_shortcut(MapsApp& app, const kavra_ui::input::Key& key, const EventContext& ctx, kavra_ui::app::State& state) {
  if (key.named) {
    switch (*key.named) {
      case NamedKey::ArrowDown: app.pan_view(0.0, kKeyPan); return true;
      case NamedKey::ArrowLeft: app.pan_view(-kKeyPan, 0.0); return true;
      case NamedKey::ArrowRight: app.pan_view(kKeyPan, 0.0); return true;
      case NamedKey::ArrowUp: app.pan_view(0.0, -kKeyPan); return true;
      case NamedKey::Escape:
        // Escape closes one thing per press: the opened point of interest, then a narrow window's
        // open navigation, then the selection. It always counts as used.
        if (app.opened_poi)
          app.opened_poi.reset();
        else if (app.is_narrow() && app.map_navigation_open)
          app.map_navigation_open = false;
        else
          app.model.selected.reset();
        return true;
      default: return false;
    }
  }
  if (key.character.size() != 1) return false;
  const Point centre = app.viewport_center();
  // Letters are folded to lower case, so D and d both replan.
  switch (std::tolower(static_cast<unsigned char>(key.character[0]))) {
    case '/': app.search_box.open = true; return true;
    case '+':
    case '=': app.zoom_view_at(1.0, centre.x, centre.y); return true;
    case '-':
    case '_': app.zoom_view_at(-1.0, centre.x, centre.y); return true;
    case 'd': app.replan(); return true;
    case 't': app.transit_to_selected(state); return true;
    case 'f': app.fit_active_plan(); return true;
    case 's':
      // S with Control or Super is left unused, so it can mean something else.
      if (ctx.modifiers.control || ctx.modifiers.super) return false;
      app.toggle_selected_saved(state);
      return true;
    case '1': app.set_panel_mode(PanelMode::Explore); return true;
    case '2': app.set_panel_mode(PanelMode::Directions); return true;
    case 'm': app.show_offline_panel(); return true;
    default: return false;
  }
}

// A key press or typed text; answers whether it was used.
bool keyboard(MapsApp& app, const Event& event, EventContext& ctx, kavra_ui::app::State& state) {
  // An open context menu, the offline panel, an active endpoint field and the open search box each
  // take every key in that order, before any map shortcut.
  if (app.context_menu.is_open()) {
    route_to_context_menu(app, event, ctx);
    return true;
  }
  if (app.offline_panel.open) {
    if (is_escape(event))
      close_offline_panel(app.offline_panel);
    else
      app.offline_panel_event(event, ctx);
    return true;
  }
  if (app.endpoint_editor.active != EndpointField::None) {
    app.start_endpoint_search(app.endpoint_editor_key(event, ctx));
    return true;
  }
  if (app.search_box.open) {
    if (is_escape(event))
      close_search_dropdown(app.search_box);
    else
      app.search_box_key(event, ctx, state);
    return true;
  }
  // Typed text reaches only fields; the shortcuts answer to keys, and the text their keystroke
  // types afterwards ("/" opens the search box) is not typing.
  const auto* key = std::get_if<kavra_ui::input::Key>(&event);
  if (key == nullptr || !map_shortcut(app, *key, ctx, state)) return false;
  // Marks the key as a shortcut, so the text it types next is not treated as typing.
  ctx.shortcut = true;
  return true;
}

}  // namespace

void MapsApp::handle_event(const Event& event, EventContext& ctx, kavra_ui::app::State& state) {
  // An open sheet takes every event, and nothing behind it sees any.
  if (sheet.is_open()) {
    sheet_handle_event(event, ctx);
    follow_close_request(sheet);
    ctx.handled = true;
    return;
  }
  const auto* button = std::get_if<kavra_ui::input::PointerButton>(&event);
  const auto* key = std::get_if<kavra_ui::input::Key>(&event);
  // A key, a wheel turn or a button press hides the tooltip; moves and releases do not.
  if (key != nullptr || std::holds_alternative<kavra_ui::input::Wheel>(event) ||
      (button != nullptr && button->pressed)) {
    tooltip_host.dismiss();
  }

  if (const auto* move = std::get_if<kavra_ui::input::PointerMove>(&event)) {
    pointer_move(*this, *move, event, ctx);
  } else if (button != nullptr) {
    // Presses and releases of any button but the primary one are ignored.
    if (button->button != 0) return;
    if (!button->pressed) {
      const bool was_dragging = floating.is_dragging();
      // Any primary release ends a card drag and disarms map panning, but counts as handled only
      // if a card was being dragged.
      floating.end_drag(surface_rect());
      pressed = false;
      drag_armed = false;
      if (was_dragging) ctx.handled = true;
    } else if (primary_press(*this, event, ctx, state)) {
      ctx.handled = true;
    }
  } else if (const auto* turn = std::get_if<kavra_ui::input::Wheel>(&event)) {
    wheel(*this, *turn);
    ctx.handled = true;
  } else if (key == nullptr || key->pressed) {
    if (keyboard(*this, event, ctx, state)) ctx.handled = true;
  }
}

}  // namespace maps::app
