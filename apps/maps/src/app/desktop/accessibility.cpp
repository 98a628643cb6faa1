/*
 * Builds the accessibility tree for whichever surface is in front: the sheet's own node, the
 * offline panel as an overlay dialog, or an application root named Maps with one actionable node
 * per described control. Node ids come from a hash of each control's string id, so a control keeps
 * its node id between frames while its string id also stays on the node.
 */
#include <cstdint>
#include <string_view>

#include "app/object/maps_app.h"
#include "kavra_ui/a11y/access_node.h"

namespace maps::app {

namespace {

namespace a11y = kavra_ui::a11y;

constexpr std::string_view kOfflineSearchId = "maps.offline.search";

// 64-bit FNV-1a of the id's bytes and a closing 0xff, so a control keeps its node id across
// frames and no id is a prefix hash of another.
std::uint64_t control_node_id(std::string_view control_id) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  const auto mix = [&hash](std::uint8_t byte) {
    hash ^= byte;
    hash *= 0x100000001b3ULL;
  };
  for (const char c : control_id) mix(static_cast<std::uint8_t>(c));
  mix(0xff);
  return hash;
}

// checked carries a switch's on or off state and is empty for plain buttons; every node made here
// is marked actionable.
a11y::AccessNode control_node(std::string label, std::string control_id, Rect rect, std::uint8_t role,
                              std::optional<bool> checked) {
  a11y::AccessNode node;
  node.id = control_node_id(control_id);
  node = std::move(node).with_id_text(std::move(control_id));
  node.name = std::move(label);
  node.bounds = rect;
  node.role = role;
  node.flags.actionable = true;
  node.flags.checked = checked;
  return node;
}

a11y::AccessNode offline_panel_tree(const OfflinePanel& panel) {
  std::vector<a11y::AccessNode> children;
  for (auto& target : offline_panel_targets(panel)) {
    // Only the offline search target is exposed as a search field; every other target is a button.
    const auto role = target.control_id == kOfflineSearchId ? a11y::role::search_field : a11y::role::button;
    children.push_back(
        control_node(std::move(target.label), std::move(target.control_id), target.rect, role, std::nullopt));
  }
  a11y::AccessNode root;
  root.role = a11y::role::dialog;
  root.flags.overlay = true;
  root.name = "Offline maps";
  return std::move(root).with_children(std::move(children));
}

}  // namespace

std::optional<a11y::AccessNode> MapsApp::accessibility_tree() const {
  // The sheet is checked before the offline panel, the same order activate_control uses, so the
  // tree describes what activation will act on.
  if (sheet.is_open()) return sheet.view.access_node();
  if (offline_panel.open) return offline_panel_tree(offline_panel);
  std::vector<a11y::AccessNode> children;
  // Children follow semantic_controls order, so child i matches control_bounds(i) when the offline
  // panel is closed.
  for (auto& control : semantic_controls()) {
    auto& described = control.description;
    children.push_back(control_node(std::move(described.label), std::move(described.id), control.rect, described.role,
                                    described.state));
  }
  a11y::AccessNode root;
  root.role = a11y::role::application;
  root.name = "Maps";
  // The status chip may show its text shortened; assistive technology reads it whole.
  if (status_chip_visible()) root.description = model.status;
  return std::move(root).with_children(std::move(children));
}

}  // namespace maps::app
