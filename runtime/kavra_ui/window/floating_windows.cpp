/*
 * Mirrors the host's floating surfaces as borderless SDL windows. sync runs once per tick and
 * reconciles the window list with the host, opening handed-off surfaces, moving windows and
 * closing those no longer offered; handle_event routes each window's SDL events to the application
 * as pointer input in application coordinates; after_event, run after every event, ends a drag
 * when the application stops dragging. Shared state: surfaces_, the dragged_ and was_dragging_
 * pair that detects a drag's end, and to_confirm_, which delays adoption confirmations to the next
 * sync. paint draws all surfaces into one scene that each window presents at its own offset.
 */
#include "kavra_ui/window/floating_windows.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include <spdlog/spdlog.h>

#include "kavra_ui/floating/placement.h"
#include "kavra_ui/window/window.h"
#include "kavra_ui/window/window_painter.h"

namespace kavra_ui::window {

namespace {

namespace fs = floating_surface;

// The last field is 1 on every Moved or Dropped sent while a window shows the surface, and 0
// otherwise, including the drop that give_back sends.
fs::SurfaceEvent surface_event(fs::SurfaceEventKind kind, const std::string& id, scene::Rect rect = {},
                               std::uint8_t attached = 0) {
  return {kind, id, {rect.x0, rect.y0, rect.x1, rect.y1}, attached};
}

// A rectangle a window can be made of: the same test the host applies to the rectangles
// the desktop sends.
bool usable(scene::Rect r) { return fs::protocol_rect({r.x0, r.y0, r.x1, r.y1}).has_value(); }

// The answer points into specs, so callers keep that vector alive while they use it.
const fs::SurfaceSpec* spec_of(const std::vector<fs::SurfaceSpec>& specs, const std::string& id) {
  const auto it = std::find_if(specs.begin(), specs.end(), [&](const auto& s) { return s.id == id; });
  return it == specs.end() ? nullptr : &*it;
}

// lround rounds halves away from zero: 10.5 becomes 11.
int pixels(double v) { return static_cast<int>(std::lround(v)); }

// Other types, keys included, answer 0, which makes handle_event pass the event on.
Uint32 window_id_of(const SDL_Event& event) {
  switch (event.type) {
    case SDL_WINDOWEVENT: return event.window.windowID;
    case SDL_MOUSEMOTION: return event.motion.windowID;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: return event.button.windowID;
    case SDL_MOUSEWHEEL: return event.wheel.windowID;
    default: return 0;
  }
}

}  // namespace

FloatingWindows::FloatingWindows(SDL_Window* main) : main_(main) {}

// close releases each painter before destroying its window.
FloatingWindows::~FloatingWindows() {
  while (!surfaces_.empty()) close(surfaces_.begin());
}

std::vector<FloatingWindows::Surface>::iterator FloatingWindows::find(const std::string& id) {
  return std::find_if(surfaces_.begin(), surfaces_.end(), [&](const Surface& s) { return s.id == id; });
}

scene::Point FloatingWindows::main_origin() const { return window_position(main_); }

// Converts the window's desktop position into application coordinates: the main window at (100,
// 50) and this one at (400, 300), 200 by 120, give (300, 250, 500, 370).
std::optional<scene::Rect> FloatingWindows::window_rect(const Surface& surface) const {
  int w = 0, h = 0;
  SDL_GetWindowSize(surface.window, &w, &h);
  const auto p = window_position(surface.window);
  const auto o = main_origin();
  const scene::Rect r{p.x - o.x, p.y - o.y, p.x - o.x + w, p.y - o.y + h};
  if (!usable(r)) return std::nullopt;
  return r;
}

void FloatingWindows::sync(app::ToolkitApp& app, app::FloatingSurfaceHost& host, app::State& state) {
  SDL_Rect bounds{};
  const int display = SDL_GetWindowDisplayIndex(main_);
  // The display's usable bounds, shifted into application coordinates, are sent only when they
  // differ from the last report.
  if (display >= 0 && SDL_GetDisplayUsableBounds(display, &bounds) == 0) {
    const auto o = main_origin();
    const scene::Rect area{bounds.x - o.x, bounds.y - o.y, bounds.x + bounds.w - o.x, bounds.y + bounds.h - o.y};
    if (area != reported_area_) {
      host.set_floating_rect(area);
      reported_area_ = area;
    }
  }
  // Taking the list empties it, so ids that give_back queues later in this same call, through
  // after_event, wait for the next tick.
  for (const auto& id : std::exchange(to_confirm_, {})) {
    host.handle_floating_event(surface_event(fs::SurfaceEventKind::AdoptionConfirmed, id));
  }
  if (auto handed = host.take_handoff()) open(*handed, app, host);
  if (app.is_dragging_floating()) follow_pointer(app, state);
  // Runs here too so that a drag ended by the release follow_pointer sends is handled within this
  // tick.
  after_event(app, host);
  if (surfaces_.empty()) return;

  const auto ids = host.floating_surface_ids();
  const auto specs = host.floating_surface_specs();
  for (auto it = surfaces_.begin(); it != surfaces_.end();) {
    const auto* spec = spec_of(specs, it->id);
    // close answers the next element, so the iterator is not advanced on this path.
    if (!spec || std::find(ids.begin(), ids.end(), it->id) == ids.end()) {
      // The application took the surface back itself.
      it = close(it);
      continue;
    }
    // An unusable rectangle leaves the window where it was.
    if (spec->rect != it->rect && usable(spec->rect)) place(*it, spec->rect);
    ++it;
  }
}

// Every event sent from here claims a focused window and takes its modifiers from SDL's current
// state.
input::EventContext FloatingWindows::event_context(double scale) const {
  return {.modifiers = modifiers_of(SDL_GetModState()), .window_focused = true, .scale = scale, .handled = false};
}

// A move is sent only when the position changed since the last one; a release is sent on every
// call that finds the primary button up.
void FloatingWindows::follow_pointer(app::ToolkitApp& app, app::State& state) {
  const double scale = window_scale(main_);
  const auto pointer = pointer_in_window(main_, scale);
  if (pointer.position != followed_) {
    auto ctx = event_context(scale);
    app.handle_event(input::PointerMove{pointer.position.x, pointer.position.y}, ctx, state);
    followed_ = pointer.position;
  }
  if (!pointer.primary_down) {
    auto ctx = event_context(scale);
    app.handle_event(input::PointerButton{0, false}, ctx, state);
  }
}

void FloatingWindows::open(const fs::SurfaceDescription& description, app::ToolkitApp& app,
                           app::FloatingSurfaceHost& host) {
  scene::Rect rect = description.rect;
  // An unusable rectangle falls back to its top-left corner with the preferred size; if that is
  // unusable too, no window is made.
  if (!usable(rect)) {
    rect = {rect.x0, rect.y0, rect.x0 + description.preferred_size.x, rect.y0 + description.preferred_size.y};
  }
  SDL_Window* window = nullptr;
  // A surface that already has a window is only moved, and no new window is created.
  if (auto existing = find(description.id); existing != surfaces_.end()) {
    place(*existing, rect);
  } else if (usable(rect)) {
    const auto o = main_origin();
    window = SDL_CreateWindow(description.title.c_str(), pixels(o.x + rect.x0), pixels(o.y + rect.y0),
                              pixels(rect.width()), pixels(rect.height()),
                              SDL_WINDOW_SHOWN | SDL_WINDOW_BORDERLESS | SDL_WINDOW_ALWAYS_ON_TOP |
                                  SDL_WINDOW_SKIP_TASKBAR | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!window) {
      spdlog::warn("cannot open a window for the floating surface {}: {}", description.id, SDL_GetError());
    } else {
      surfaces_.push_back({description.id, window, std::make_unique<WindowPainter>(window), rect});
    }
  } else {
    spdlog::warn("the floating surface {} has no usable rectangle", description.id);
  }
  // No window exists for the surface, so the host is told of the reattach and its confirmation at
  // once.
  if (find(description.id) == surfaces_.end()) {
    // Not shown on the desktop: the surface stays in the main window.
    host.handle_floating_event(surface_event(fs::SurfaceEventKind::ReattachRequested, description.id));
    host.handle_floating_event(surface_event(fs::SurfaceEventKind::AdoptionConfirmed, description.id));
    return;
  }
  // Reports the rectangle the window was placed at, attached 1.
  host.handle_floating_event(surface_event(fs::SurfaceEventKind::Moved, description.id, rect, 1));
  if (app.is_dragging_floating()) {
    // Handed off while being dragged out of the main window: the drag goes on here.
    dragged_ = description.id;
    // Lets after_event see the drag end even though no press reached this window.
    was_dragging_ = true;
  }
}

void FloatingWindows::place(Surface& surface, scene::Rect rect) {
  const auto o = main_origin();
  SDL_SetWindowPosition(surface.window, pixels(o.x + rect.x0), pixels(o.y + rect.y0));
  int w = 0, h = 0;
  SDL_GetWindowSize(surface.window, &w, &h);
  // The size is set only when it differs, so a pure move avoids a resize.
  if (w != pixels(rect.width()) || h != pixels(rect.height())) {
    SDL_SetWindowSize(surface.window, pixels(rect.width()), pixels(rect.height()));
  }
  surface.rect = rect;
}

bool FloatingWindows::is_spurious_release(const SDL_Event& event, const app::ToolkitApp& app) const {
  // Only a left-button release while the application drags and SDL's pointer query still reports
  // the primary button down.
  return event.type == SDL_MOUSEBUTTONUP && event.button.button == SDL_BUTTON_LEFT && app.is_dragging_floating() &&
         pointer_in_window(main_, 1.0).primary_down;
}

bool FloatingWindows::handle_event(const SDL_Event& event, app::ToolkitApp& app, app::FloatingSurfaceHost& host,
                                   app::State& state) {
  const Uint32 id = window_id_of(event);
  if (id == 0) return false;
  const auto it = std::find_if(surfaces_.begin(), surfaces_.end(),
                               [&](const Surface& s) { return SDL_GetWindowID(s.window) == id; });
  if (it == surfaces_.end()) return false;
  // Copied because give_back erases the element that it refers to.
  const std::string surface_id = it->id;
  if (event.type == SDL_WINDOWEVENT) {
    // Any window event, not only exposure, invalidates the painter.
    it->painter->invalidate();
    if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
      give_back(surface_id, host);
    } else if (event.window.event == SDL_WINDOWEVENT_MOVED && !app.is_dragging_floating()) {
      // Moved by the desktop, not by a drag of the application's.
      if (const auto rect = window_rect(*it)) {
        host.handle_floating_event(surface_event(fs::SurfaceEventKind::Moved, surface_id, *rect, 1));
      }
    }
    return true;
  }
  // Wheel events are taken but not forwarded.
  if (event.type == SDL_MOUSEWHEEL) return true;
  // The pointer from the desktop's own position: the window may move under it mid-drag.
  const double scale = window_scale(main_);
  const auto pointer = pointer_in_window(main_, scale).position;
  auto ctx = event_context(scale);
  // A move is sent before every pointer event, so the application sees a press or release at the
  // current position.
  app.handle_event(input::PointerMove{pointer.x, pointer.y}, ctx, state);
  if (event.type != SDL_MOUSEMOTION) {
    if (const auto button = translate_event(event, scale)) {
      // Cleared so the button event does not arrive already marked as handled by the move.
      ctx.handled = false;
      app.handle_event(*button, ctx, state);
    }
    // Records the window in which a press started a drag, for after_event.
    if (event.type == SDL_MOUSEBUTTONDOWN && app.is_dragging_floating()) dragged_ = surface_id;
  }
  return true;
}

void FloatingWindows::after_event(app::ToolkitApp& app, app::FloatingSurfaceHost& host) {
  const bool dragging = app.is_dragging_floating();
  // Forgetting the last followed position makes follow_pointer send the first move of the next
  // drag.
  if (!dragging) followed_.reset();
  // Only the change from dragging to not dragging ends a drag, and only one whose window is known.
  if (was_dragging_ && !dragging && dragged_) end_drag(*dragged_, host);
  if (!dragging) dragged_.reset();
  was_dragging_ = dragging;
}

void FloatingWindows::end_drag(const std::string& id, app::FloatingSurfaceHost& host) {
  const auto it = find(id);
  if (it == surfaces_.end()) return;
  int w = 0, h = 0;
  SDL_GetWindowSize(main_, &w, &h);
  const auto pointer = pointer_in_window(main_, 1.0).position;
  // The pointer in the main window's own coordinates, compared with its size: inside means the
  // surface goes back into the main window.
  if (pointer.x >= 0 && pointer.x < w && pointer.y >= 0 && pointer.y < h) {
    give_back(id, host);
    return;
  }
  // Put it where the drag left it first: the last pointer move may be newer than the tick.
  const auto specs = host.floating_surface_specs();
  if (const auto* spec = spec_of(specs, id); spec && usable(spec->rect)) place(*it, spec->rect);
  if (const auto rect = window_rect(*it)) {
    // Reports the window's actual rectangle, attached 1, which differs from the spec when the spec
    // was unusable.
    host.handle_floating_event(surface_event(fs::SurfaceEventKind::Dropped, id, *rect, 1));
  }
}

void FloatingWindows::give_back(const std::string& id, app::FloatingSurfaceHost& host) {
  const auto it = find(id);
  if (it == surfaces_.end()) return;
  // The drop goes out with the last placed rectangle and attached 0, then the reattach, before the
  // window closes.
  host.handle_floating_event(surface_event(fs::SurfaceEventKind::Dropped, id, it->rect, 0));
  host.handle_floating_event(surface_event(fs::SurfaceEventKind::ReattachRequested, id));
  close(it);
  // Confirmed once the main window has painted the surface back.
  to_confirm_.push_back(id);
}

std::vector<FloatingWindows::Surface>::iterator FloatingWindows::close(std::vector<Surface>::iterator surface) {
  // The painter is released before its window is destroyed.
  surface->painter.reset();
  // What the desktop already sent to this window (the button release that ended a drag onto
  // the main window) is taken in while the window exists: dropped with it, the button would
  // stay held in SDL's state and the next press would be lost.
  SDL_PumpEvents();
  SDL_DestroyWindow(surface->window);
  // Answers the element after the erased one, for sync's loop.
  return surfaces_.erase(surface);
}

bool FloatingWindows::paint(app::FloatingSurfaceHost& host, text::TextRenderer& text, const theme::Theme& theme) {
  if (surfaces_.empty()) return false;
  scene_.reset();
  const auto presence = widget::PresenceCtx::empty();
  const auto permissions = widget::PermissionContext::permissive();
  app::DrawContext ctx{scene_, scene::Affine::identity(), text, theme, presence, permissions};
  host.draw_floating_surface(ctx);
  bool presented = false;
  for (auto& surface : surfaces_) {
    // Every window presents the one shared scene offset by its rectangle's top-left corner, so
    // each shows its own region; the result is true when any window presented.
    presented |= surface.painter->present(scene_, window_scale(surface.window), theme.background,
                                          {surface.rect.x0, surface.rect.y0});
  }
  return presented;
}

}  // namespace kavra_ui::window
