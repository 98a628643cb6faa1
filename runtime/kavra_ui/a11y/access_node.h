#pragma once
// Accessibility nodes: what assistive technology and the desktop shell see of a surface.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kavra_ui/scene/geometry.h"

namespace kavra_ui::a11y {

namespace role {
inline constexpr std::uint8_t dialog = 1;       // a modal sheet or panel over the window
inline constexpr std::uint8_t application = 2;  // the window's own content
inline constexpr std::uint8_t button = 17;
inline constexpr std::uint8_t toggle_button = 18;
inline constexpr std::uint8_t radio_button = 20;
inline constexpr std::uint8_t switch_control = 21;
inline constexpr std::uint8_t search_field = 25;
}  // namespace role

struct AccessFlags {
  bool actionable = false;      // activatable by the shell or assistive technology
  bool overlay = false;         // a surface that covers the window and takes its input
  std::optional<bool> checked;  // on/off of toggles, options and switches
  std::optional<bool> expanded;

  bool operator==(const AccessFlags&) const = default;
};

struct AccessNode {
  std::optional<std::uint64_t> id;
  // The control id; kept both as the node's text id and as its automation id.
  std::optional<std::string> id_text;
  std::optional<std::string> automation_id;
  std::optional<std::string> name;
  std::optional<std::string> description;
  std::optional<scene::Rect> bounds;
  std::uint8_t role = 0;
  AccessFlags flags;
  std::vector<AccessNode> children;

  AccessNode with_children(std::vector<AccessNode> nodes) &&;
  AccessNode with_optional_name(std::optional<std::string> text) &&;
  AccessNode with_id_text(std::string text) &&;

  bool operator==(const AccessNode&) const = default;
};

}  // namespace kavra_ui::a11y
