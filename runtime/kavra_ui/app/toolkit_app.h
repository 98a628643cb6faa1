#pragma once
// The two interfaces through which the toolkit drives an application: `ToolkitApp`, the
// application itself, and `FloatingSurfaceHost`, its side of the floating surfaces.
// Every operation has a default; an application overrides what it implements.

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kavra_actions/resource.h"
#include "kavra_ui/a11y/access_node.h"
#include "kavra_ui/app/state.h"
#include "kavra_ui/bound_dispatch/bound_dispatch.h"
#include "kavra_ui/floating/protocol.h"
#include "kavra_ui/input/event.h"
#include "kavra_ui/scene/scene.h"
#include "kavra_ui/theme/theme.h"
#include "kavra_ui/widget/contexts.h"
#include "kavra_ui/widget/layout.h"
#include "kavra_ui/widget/semantic_action_bindings.h"

namespace kavra_ui::text {
class TextRenderer;
}
namespace kavra_ui::theme {
struct Theme;
}

namespace kavra_ui::app {

// Everything a frame is painted with.
struct DrawContext {
  scene::Scene& scene;
  scene::Affine transform;
  text::TextRenderer& text;
  const theme::Theme& theme;
  const widget::PresenceCtx& presence;
  const widget::PermissionContext& permissions;
};

// How a named action arrives: without input, plainly, or with JSON argument bytes.
enum class ActionInput : std::uint8_t { None, Plain, WithArgs };

struct ActionOutcome {
  enum class Kind : std::uint8_t { Handled, NotHandled, Error };
  Kind kind = Kind::NotHandled;
  std::string error;

  static ActionOutcome handled() { return {Kind::Handled, {}}; }
  static ActionOutcome not_handled() { return {Kind::NotHandled, {}}; }
  static ActionOutcome failed(std::string message) { return {Kind::Error, std::move(message)}; }
  bool operator==(const ActionOutcome&) const = default;
};

using InvocationToken = std::array<std::uint8_t, 16>;

// The answer to an invocation in context: done now, refused, not handled, or accepted with
// its result to be collected later through `take_invocation_result`.
struct InvocationOutcome {
  enum class Kind : std::uint8_t { Completed, Accepted, Refused, NotHandled };
  Kind kind = Kind::NotHandled;
  std::string message;

  bool operator==(const InvocationOutcome&) const = default;
};

// A completed invocation: its result text, or its error text.
using InvocationResult = std::expected<std::string, std::string>;

enum class Activation : std::uint8_t { Plain, Keyboard, Assistive };

class FloatingSurfaceHost {
 public:
  virtual ~FloatingSurfaceHost() = default;

  // Moves out the surface the application wants shown outside the window, if any.
  virtual std::optional<floating_surface::SurfaceDescription> take_handoff() { return std::nullopt; }
  // The index of the surface under the pointer; 255 for none.
  virtual std::uint8_t hovered_surface() const { return 255; }
  // Rectangles inside surfaces that take the pointer rather than start a drag.
  virtual std::vector<scene::Rect> surface_hit_regions() const { return {}; }
  virtual void draw_floating_surface(DrawContext&) {}
  virtual std::vector<floating_surface::SurfaceSpec> floating_surface_specs() const { return {}; }
  virtual std::vector<std::string> floating_surface_ids() const { return {}; }
  // The desktop area the floating surfaces may take, in the application's coordinates (the
  // main window's logical pixels extended over the desktop).
  virtual void set_floating_rect(scene::Rect) {}
  virtual void handle_floating_event(const floating_surface::SurfaceEvent&) {}
};

class ToolkitApp {
 public:
  virtual ~ToolkitApp() = default;

  virtual const FloatingSurfaceHost* floating_host() const { return nullptr; }
  virtual FloatingSurfaceHost* floating_host_mut() { return nullptr; }

  // Once, on the thread that opened the document, while the window is still being set up:
  // whatever the first tick would read of it can be read here. Nothing else uses the
  // application or the document meanwhile.
  virtual void document_opened(const doc::Document&) {}
  // Once per tick; the launcher commits the document's open transaction afterwards.
  virtual void update(State&) {}
  // The application's node in the frame's layout tree, for a frame painted with `theme`; none
  // lays out nothing.
  virtual std::optional<widget::layout::NodeId> build_layout(widget::layout::LayoutTree&, const theme::Theme&) {
    return std::nullopt;
  }
  // The computed layout of the node that `build_layout` gave, placed at `offset`.
  virtual void apply_layout(const widget::layout::LayoutTree&, widget::layout::NodeId, scene::Point /*offset*/) {}
  virtual void draw(DrawContext&) {}
  virtual void handle_event(const input::Event&, input::EventContext&, State&) {}

  virtual std::vector<std::string> action_ids() const { return {}; }
  virtual std::string app_name() const { return "App"; }
  virtual std::string app_key() const { return "app"; }
  virtual std::string type_name() const { return "kavra_ui::app::ToolkitApp"; }
  virtual std::optional<scene::Rect> viewport_rect() const { return std::nullopt; }
  // What assistive technology and the shell see of the surface in front; none offers nothing.
  virtual std::optional<a11y::AccessNode> accessibility_tree() const { return std::nullopt; }
  // By default derived from `accessibility_tree`.
  virtual std::vector<widget::SemanticActionBinding> semantic_action_bindings() const;
  // Whether any of `semantic_action_bindings` activates a control.
  virtual bool has_semantic_actions() const;
  virtual std::optional<scene::Rect> control_bounds(std::size_t /*index*/) const { return std::nullopt; }
  virtual bool activate_control(std::string_view /*id*/, Activation, State&) { return false; }
  virtual void set_freeze_animations(bool) {}
  // Background work is pending: keep ticking.
  virtual bool needs_tick() const { return false; }
  // The application wants frames (something moves or waits for a deadline).
  virtual bool is_animating() const { return false; }
  // While it ticks: the next instant at which a tick may change the application's frame by
  // itself (a timer firing); `time_point::max()` when nothing but input, the bus or a value
  // arriving on a channel it polls can. The launcher is woken by those, and neither ticks
  // nor draws in between. None: any tick may change the frame (something moves).
  virtual std::optional<std::chrono::steady_clock::time_point> next_tick_at() const { return std::nullopt; }

  virtual std::vector<kavra_actions::resource::Resource> list_resources(State&) { return {}; }
  // By default the listing is cut into pages of `limit`, the cursor being the offset.
  virtual kavra_actions::resource::ResourcePage list_resources_page(
      State& state, const kavra_actions::resource::ResourcePageRequest& request);
  // By default the listed resource with that id, searched depth first.
  virtual std::optional<kavra_actions::resource::Resource> resolve_resource(State& state, std::string_view uri);

  // Moves out the report the application's action host holds, if any.
  virtual std::optional<bound_dispatch::TypedActionReport> take_host_pending() { return std::nullopt; }
  virtual ActionOutcome handle_action(ActionInput, std::string_view /*id*/, std::span<const std::uint8_t> /*args*/,
                                      State&) {
    return ActionOutcome::not_handled();
  }
  // By default `handle_action`, its outcome turned into a finished invocation.
  virtual InvocationOutcome handle_action_in_context(const InvocationToken&, ActionInput input, std::string_view id,
                                                     std::span<const std::uint8_t> args, State& state);
  virtual std::optional<InvocationResult> take_invocation_result(const InvocationToken&) { return std::nullopt; }

  virtual bool is_dragging_floating() const { return false; }
  // The rectangle of a modal overlay that takes all input, if one is open.
  virtual std::optional<scene::Rect> overlay_rect() const { return std::nullopt; }
  // The whole frame; by default `draw`.
  virtual void draw_frame(DrawContext& ctx) { draw(ctx); }

  // The window's preferred title; by default the application's name.
  virtual std::string window_title() const { return app_name(); }
  bool has_action(std::string_view id) const;
};

}  // namespace kavra_ui::app
