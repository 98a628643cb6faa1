#pragma once
// What assistive technology sees of the window over AT-SPI: the application's accessibility
// tree turned into published objects with paths, AT-SPI roles, states and extents, and the
// events that carry one published tree into the next.
//
// The application object at `root_path` has one child, the root of the application's tree
// (the surface in front: the window's content or a sheet over it); that root's children are
// the controls. A node with an id keeps its path across frames; a node without one is named
// by what it is, so a different surface in front is a different object.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "kavra_ui/a11y/access_node.h"
#include "kavra_ui/scene/geometry.h"

namespace kavra_ui::atspi {

inline constexpr const char* root_path = "/org/a11y/atspi/accessible/root";
inline constexpr const char* object_prefix = "/org/a11y/atspi/accessible";
inline constexpr const char* null_path = "/org/a11y/atspi/null";

// AT-SPI role numbers used here.
namespace role {
inline constexpr std::uint32_t dialog = 16;
inline constexpr std::uint32_t frame = 23;
inline constexpr std::uint32_t push_button = 43;
inline constexpr std::uint32_t radio_button = 44;
inline constexpr std::uint32_t toggle_button = 62;
inline constexpr std::uint32_t unknown = 67;
inline constexpr std::uint32_t application = 75;
inline constexpr std::uint32_t entry = 79;
}  // namespace role

// AT-SPI state numbers used here; a state set is two 32-bit words of bits.
namespace state {
inline constexpr std::uint32_t active = 1;
inline constexpr std::uint32_t checked = 4;
inline constexpr std::uint32_t enabled = 8;
inline constexpr std::uint32_t expandable = 9;
inline constexpr std::uint32_t expanded = 10;
inline constexpr std::uint32_t focusable = 11;
inline constexpr std::uint32_t modal = 16;
inline constexpr std::uint32_t sensitive = 24;
inline constexpr std::uint32_t showing = 25;
inline constexpr std::uint32_t visible = 30;
inline constexpr std::uint32_t checkable = 41;
}  // namespace state

using StateSet = std::array<std::uint32_t, 2>;

constexpr bool has_state(const StateSet& set, std::uint32_t s) { return (set[s / 32] >> (s % 32)) & 1u; }

// Where the window is: its top-left corner on the screen and its size, in logical pixels.
struct WindowPlace {
  scene::Point origin;
  scene::Point size;
  std::string title;

  bool operator==(const WindowPlace&) const = default;
};

struct Published {
  std::string path;
  std::string parent;  // empty for the application object, whose parent is the registry's root
  std::vector<std::string> children;
  std::int32_t index = 0;
  std::uint32_t role = role::unknown;
  std::string name;
  std::string description;
  std::string accessible_id;
  StateSet states{};
  // In window coordinates; none for the application object.
  std::optional<scene::Rect> extents;
  // The control that the Action interface activates; none for what cannot be pressed.
  std::optional<std::string> control_id;

  bool operator==(const Published&) const = default;
};

struct Snapshot {
  WindowPlace place;
  std::map<std::string, Published> objects;  // by path; always holds the application object

  const Published* find(const std::string& path) const;
};

// The published objects for the tree (none: the application object alone).
Snapshot snapshot_of(const std::optional<a11y::AccessNode>& tree, const WindowPlace& place);

// One AT-SPI event of org.a11y.atspi.Event.Object.
struct Event {
  std::string path;
  std::string signal;  // "ChildrenChanged", "PropertyChange" or "StateChanged"
  std::string detail;  // "add" / "remove", "accessible-name", a state's name
  std::int32_t detail1 = 0;
  std::string child;  // ChildrenChanged: the child's path
  std::string name;   // PropertyChange: the new name

  bool operator==(const Event&) const = default;
};

// The events that tell a client following `before` what changed in `after`: children
// removed (at their old index) and added (at their new one), names and checked states.
std::vector<Event> events_between(const Snapshot& before, const Snapshot& after);

// The AT-SPI role of a toolkit role, and its name.
std::uint32_t role_for(std::uint8_t toolkit_role);
std::string role_name(std::uint32_t atspi_role);

}  // namespace kavra_ui::atspi
