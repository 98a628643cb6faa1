#pragma once
// The floating-surface protocol between an application and the launcher: the description
// of a surface the application hands off to the desktop, the specs it reports every frame,
// and the events the launcher sends back about it.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kavra_ui/scene/geometry.h"

namespace kavra_ui::floating_surface {

struct SurfaceKey {
  std::string application;
  std::string name;

  bool operator==(const SurfaceKey&) const = default;
};

// A surface to show outside the main window.
struct SurfaceDescription {
  std::string id;
  std::string title;
  SurfaceKey key;
  scene::Rect host_rect;
  scene::Point preferred_size;
  scene::Rect rect;
  scene::Rect grip_rect;
  std::optional<std::vector<std::uint8_t>> payload;
  std::uint8_t placement_kind = 0;
};

// A surface as the application reports it each frame. `attached` echoes the flag of the
// host's last rectangle event.
struct SurfaceSpec {
  std::string id;
  scene::Rect rect;
  scene::Rect grip_rect;
  std::uint8_t attached = 0;
};

enum class SurfaceEventKind : std::uint8_t {
  ReattachRequested,  // the user asked to take the surface back into the window
  AdoptionConfirmed,  // the window has taken the surface back
  Moved,              // the desktop window moved; carries its rectangle
  Dropped,            // a drag of the desktop window ended, or the host let the window go; carries its rectangle
  Closed,             // the desktop window was closed
};

// The rectangle travels as the four numbers x0, y0, x1, y1 as sent, unchecked, in the
// application's coordinates (the main window's logical pixels extended over the desktop).
// `attached` is 1 while the host shows the surface in a desktop window of its own; 0 when
// it does not, and the surface belongs to the main window.
struct SurfaceEvent {
  SurfaceEventKind kind = SurfaceEventKind::Moved;
  std::string surface_id;
  std::array<double, 4> rect{};
  std::uint8_t attached = 0;
};

}  // namespace kavra_ui::floating_surface
