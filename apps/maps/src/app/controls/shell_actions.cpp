// What the desktop shell and assistive technology see and can run: the described controls,
// their rectangles, activation by control id, and the seven named actions.
#include <algorithm>
#include <array>
#include <utility>

#include "app/object/maps_app.h"
#include "kavra_ui/a11y/access_node.h"
#include "kavra_ui/widget/event_scope.h"
#include "model/json_forms.h"

namespace maps::app {

namespace {

namespace role = kavra_ui::a11y::role;
using kavra_ui::app::ActionInput;
using kavra_ui::app::ActionOutcome;
using kavra_ui::app::InvocationOutcome;

// The one action id that plain input may run; the other ids in action_ids need a JSON string
// argument, and handle_action_in_context sends plain input for this id to its own deferred path
// instead.
constexpr std::string_view kLocate = "maps.locate";
constexpr std::string_view kLocationBusy = "A location request is already in progress";

// Label and control id of one map button; a button's position in kMapButtons is the index passed
// to map_control_rect and activate_map_control, and index 3 is reported as the traffic switch.
struct MapButton {
  const char* label;
  const char* id;
};
constexpr std::array<MapButton, 4> kMapButtons{{{"Zoom in", "maps.control:zoom-in"},
                                                {"Zoom out", "maps.control:zoom-out"},
                                                {"Use my location", "maps.control:locate"},
                                                {"Traffic", "maps.control:traffic"}}};

// A rectangle with zero width or height is treated as not shown, e.g. 40 by 0 gives 0 and the
// control is left out of the described list.
bool has_area(const Rect& r) { return r.width() * r.height() > 0.0; }

}  // namespace

// Builds the list in a fixed order: map buttons, then End navigation, then panel commands.
// control_bounds indexes into this order, and accessibility_tree makes its children in it, so a
// control's index stays the same across both.
std::vector<SemanticControl> MapsApp::semantic_controls() const {
  std::vector<SemanticControl> out;
  // map_buttons_shown() is part of the loop condition, so when it is false no map button is listed
  // at all.
  for (std::size_t i = 0; i < kMapButtons.size() && map_buttons_shown(); ++i) {
    const Rect rect = map_control_rect(i);
    if (!has_area(rect)) continue;
    // Only the traffic button carries a state, the current traffic_shown; the other buttons leave
    // state empty so no checked flag is reported.
    const bool traffic_switch = i == 3;
    out.push_back({.description = {.label = kMapButtons[i].label,
                                   .id = kMapButtons[i].id,
                                   .role = traffic_switch ? role::switch_control : role::button,
                                   .state = traffic_switch ? std::optional<bool>(traffic_shown) : std::nullopt},
                   .rect = rect});
  }
  // End navigation is offered only while a route exists and its button has area this frame.
  if (model.route && has_area(nav_end_rect)) {
    out.push_back({.description = {.label = "End navigation",
                                   .id = "maps.navigation.end",
                                   .role = role::button,
                                   .state = std::nullopt},
                   .rect = nav_end_rect});
  }
  // controls holds the panel commands recorded during the last draw; a command that
  // describe_panel_command returns nothing for is not exposed.
  for (const auto& control : controls) {
    if (auto description = describe_panel_command(control.command)) {
      out.push_back({.description = std::move(*description), .rect = control.rect});
    }
  }
  // The test uses each control's centre, e.g. a control spanning x 0 to 40 has its centre at 20
  // and is kept when the panel spans x 0 to 320; the maps.navigation toggle is always kept.
  if (is_narrow() && map_navigation_open) {
    // The open panel covers the map: only what lies on it, and its own toggle, stays reachable.
    const Rect panel = side_panel_rect();
    std::erase_if(out, [&](const SemanticControl& c) {
      const Point centre{(c.rect.x0 + c.rect.x1) * 0.5, (c.rect.y0 + c.rect.y1) * 0.5};
      return c.description.id != "maps.navigation" && !kavra_ui::widget::contains(panel, centre);
    });
  }
  return out;
}

// When the offline panel is open, index counts that panel's targets in offline_panel_targets
// order; otherwise it counts semantic_controls. An index past the end gives none.
std::optional<Rect> MapsApp::control_bounds(std::size_t index) const {
  if (offline_panel.open) {
    const auto targets = offline_panel_targets(offline_panel);
    if (index < targets.size()) return targets[index].rect;
    return std::nullopt;
  }
  const auto described = semantic_controls();
  if (index < described.size()) return described[index].rect;
  return std::nullopt;
}

// Surfaces are tried front to back, sheet, offline panel, then the map. The first surface that is
// open decides, so an id unknown to it returns false without reaching the surfaces behind it.
bool MapsApp::activate_control(std::string_view id, kavra_ui::app::Activation activation, kavra_ui::app::State& state) {
  using kavra_ui::app::Activation;
  // A press by assistive technology does what a plain one does, on every surface in front.
  if (activation != Activation::Plain && activation != Activation::Assistive) return false;
  if (sheet.is_open()) {
    // After the sheet runs the node, its close request is followed, so a button that closes the
    // sheet takes effect in the same call.
    if (!sheet.view.activate_node(id)) return false;
    follow_close_request(sheet);
    return true;
  }
  if (offline_panel.open) {
    // The search field is focused by the toolkit itself.
    if (id == "maps.offline.search") return false;
    // Targets are rebuilt from the panel's current state and matched by control id; the matching
    // target's kind picks the action.
    const auto targets = offline_panel_targets(offline_panel);
    const auto found =
        std::find_if(targets.begin(), targets.end(), [&](const OfflineTarget& t) { return t.control_id == id; });
    if (found == targets.end()) return false;
    run_offline_action(found->kind, state);
    return true;
  }
  for (std::size_t i = 0; i < kMapButtons.size(); ++i) {
    if (id == kMapButtons[i].id) {
      activate_map_control(i);
      return true;
    }
  }
  if (id == "maps.navigation.end") {
    end_navigation(state);
    return true;
  }
  // This check comes before the panel commands, so a panel control described with this id is never
  // run from here.
  if (id == "maps.search") return false;
  for (const auto& control : controls) {
    const auto description = describe_panel_command(control.command);
    if (description && description->id == id) {
      const PanelCommand command = control.command;
      run_panel_command(command, state);
      return true;
    }
  }
  return false;
}

std::vector<std::string> MapsApp::action_ids() const {
  return {"maps.locate",     "maps.search",   "maps.toggle-traffic", "maps.open-place",
          "maps.directions", "maps.open-poi", "maps.directions-poi"};
}

// None input is never handled and plain input runs only locate. Any other input needs a known id
// other than locate, with args decoding as a JSON string, e.g. the bytes "cafe" in quotes give
// cafe; bytes that do not decode fail with the decoder's message.
ActionOutcome MapsApp::handle_action(ActionInput input, std::string_view id, std::span<const std::uint8_t> args,
                                     kavra_ui::app::State& /*state*/) {
  if (input == ActionInput::None) return ActionOutcome::not_handled();
  if (input == ActionInput::Plain) {
    if (id != kLocate) return ActionOutcome::not_handled();
    // location_rx being set means a request is already running; a second request fails instead of
    // starting another.
    if (location_rx) return ActionOutcome::failed(std::string(kLocationBusy));
    start_locate();
    return ActionOutcome::handled();
  }
  const auto ids = action_ids();
  if (id == kLocate || std::find(ids.begin(), ids.end(), id) == ids.end()) return ActionOutcome::not_handled();
  auto text = from_json_bytes<std::string>(args);
  if (!text) return ActionOutcome::failed(text.error().to_string());
  if (id == "maps.search") {
    model.query = std::move(*text);
    // The shell's search is recorded in the model copy only, not in the stored recents.
    submit_search(nullptr);
  } else if (id == "maps.toggle-traffic") {
    // The decoded text is not used here, but args still have to decode as a JSON string before the
    // toggle happens.
    set_traffic(!traffic_shown);
  } else if (id == "maps.open-place" || id == "maps.directions") {
    // The place has to still be in the model; directions then selects it and replans from that
    // selection.
    if (find_place(model, *text) == nullptr) return ActionOutcome::failed("Map place is no longer available");
    select_place(*text);
    if (id == "maps.directions") replan();
  } else {
    // The remaining ids are maps.open-poi and maps.directions-poi; the POI must be in view_pois,
    // which comes from the current viewport.
    const bool listed = std::any_of(view_pois.begin(), view_pois.end(), [&](const Poi& p) { return p.id == *text; });
    if (!listed) return ActionOutcome::failed("Map point of interest is no longer in this viewport");
    open_poi(*text);
    if (id == "maps.directions-poi") directions_to_poi();
  }
  return ActionOutcome::handled();
}

// A plain locate is accepted now and finishes later under token; every other call is passed to
// handle_action, with Error turned into Refused with its message, Handled into Completed, and
// NotHandled kept.
InvocationOutcome MapsApp::handle_action_in_context(const kavra_ui::app::InvocationToken& token, ActionInput input,
                                                    std::string_view id, std::span<const std::uint8_t> args,
                                                    kavra_ui::app::State& state) {
  using Kind = InvocationOutcome::Kind;
  if (id == kLocate && input == ActionInput::Plain) {
    if (!live_services) return {Kind::Refused, "The location service is unavailable in this session"};
    if (invocation_pending || location_rx) return {Kind::Refused, std::string(kLocationBusy)};
    // The token is stored and any older result cleared before the request starts, so
    // take_invocation_result cannot return a result left over from an earlier request.
    invocation_pending = true;
    invocation_token = token;
    invocation_result.reset();
    start_locate();
    return {Kind::Accepted, {}};
  }
  const ActionOutcome outcome = handle_action(input, id, args, state);
  switch (outcome.kind) {
    case ActionOutcome::Kind::Error: return {Kind::Refused, outcome.error};
    case ActionOutcome::Kind::Handled: return {Kind::Completed, {}};
    case ActionOutcome::Kind::NotHandled: break;
  }
  return {Kind::NotHandled, {}};
}

std::optional<kavra_ui::app::InvocationResult> MapsApp::take_invocation_result(
    const kavra_ui::app::InvocationToken& token) {
  // A result is returned only once, to the matching token: handing it out clears both the pending
  // flag and the stored result, so a second call gives none.
  if (!invocation_pending || token != invocation_token || !invocation_result) return std::nullopt;
  invocation_pending = false;
  return std::exchange(invocation_result, std::nullopt);
}

}  // namespace maps::app
