/*
 * Builds a Snapshot of published AT-SPI objects, keyed by path, from the toolkit's accessibility
 * tree, and compares two snapshots into events. snapshot_of makes the application object by hand
 * and walks the tree through add, which names each node with path_of and records its children's
 * paths. events_between checks only paths present in both snapshots, so objects that appear or
 * vanish show up only as their parent's ChildrenChanged events.
 */
#include "kavra_ui/atspi/tree.h"

#include <algorithm>

#include <fmt/format.h>

namespace kavra_ui::atspi {

namespace {

// Bit s lives in word s / 32 at position s % 32: checkable (41) sets bit 9 of word 1, and checked
// (4) sets bit 4 of word 0.
void set_state(StateSet& set, std::uint32_t s) { set[s / 32] |= 1u << (s % 32); }

std::uint64_t fnv1a(std::string_view bytes, std::uint64_t hash = 0xcbf29ce484222325ULL) {
  for (const char c : bytes) {
    hash ^= static_cast<std::uint8_t>(c);
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

// A node with an id keeps it; one without is named by its parent, place, role and name.
std::string path_of(const a11y::AccessNode& node, const std::string& parent, std::size_t index) {
  if (node.id) return fmt::format("{}/n{:016x}", object_prefix, *node.id);
  // The parent path, the place among all siblings, the role number and the name (empty when
  // absent) are hashed together. So the same unnamed control under the same parent at the same
  // place keeps its path each frame, while a change in any of them makes a new object.
  const auto key = fmt::format("{}|{}|{}|{}", parent, index, node.role, node.name.value_or(""));
  return fmt::format("{}/s{:016x}", object_prefix, fnv1a(key));
}

StateSet states_of(const a11y::AccessNode& node) {
  StateSet out{};
  // Every published node is enabled, sensitive, visible and showing. A present checked or expanded
  // flag adds the matching "-able" state, and a true one also adds the state itself.
  for (const auto s : {state::enabled, state::sensitive, state::visible, state::showing}) set_state(out, s);
  if (node.flags.actionable) set_state(out, state::focusable);
  if (node.flags.overlay) set_state(out, state::modal);
  if (node.flags.checked) {
    set_state(out, state::checkable);
    if (*node.flags.checked) set_state(out, state::checked);
  }
  if (node.flags.expanded) {
    set_state(out, state::expandable);
    if (*node.flags.expanded) set_state(out, state::expanded);
  }
  return out;
}

// Publishes the node and its children; false when its path is taken already (two nodes on
// one path would answer for each other, so the later one is left out).
bool add(Snapshot& out, const a11y::AccessNode& node, const std::string& parent, std::size_t path_index,
         std::size_t index, std::optional<scene::Rect> fallback_extents) {
  // The path is reserved before the children are visited, so a descendant that hashes to the same
  // path is refused as well.
  const auto path = path_of(node, parent, path_index);
  const auto [it, fresh] = out.objects.emplace(path, Published{});
  if (!fresh) return false;
  Published& p = it->second;
  p.path = path;
  p.parent = parent;
  p.index = static_cast<std::int32_t>(index);
  p.role = role_for(node.role);
  p.name = node.name.value_or("");
  p.description = node.description.value_or("");
  p.accessible_id = node.automation_id.value_or(node.id_text.value_or(""));
  p.states = states_of(node);
  p.extents = node.bounds ? node.bounds : fallback_extents;
  if (node.flags.actionable && node.id_text) p.control_id = node.id_text;
  std::vector<std::string> children;
  for (std::size_t i = 0; i < node.children.size(); ++i) {
    // The path keeps i, the place among all children, while the published index counts the
    // children kept so far. With children [a, b, c] where b's path is taken, c's path uses 2 but
    // its index is 1, so the indices have no gap.
    if (add(out, node.children[i], path, i, children.size(), std::nullopt)) {
      children.push_back(path_of(node.children[i], path, i));
    }
  }
  p.children = std::move(children);  // a map's elements stay put while others are added
  return true;
}

// Removals carry their index in before's list and additions their index in after's. Children [a,
// b, c] becoming [a, c, d] give "remove b at 1" and "add d at 2"; a child that only moved gives no
// event.
void children_events(const Published& before, const Published& after, std::vector<Event>& out) {
  for (std::size_t i = 0; i < before.children.size(); ++i) {
    if (std::ranges::find(after.children, before.children[i]) == after.children.end()) {
      out.push_back({after.path, "ChildrenChanged", "remove", static_cast<std::int32_t>(i), before.children[i], {}});
    }
  }
  for (std::size_t i = 0; i < after.children.size(); ++i) {
    if (std::ranges::find(before.children, after.children[i]) == before.children.end()) {
      out.push_back({after.path, "ChildrenChanged", "add", static_cast<std::int32_t>(i), after.children[i], {}});
    }
  }
}

}  // namespace

const Published* Snapshot::find(const std::string& path) const {
  const auto it = objects.find(path);
  return it == objects.end() ? nullptr : &it->second;
}

Snapshot snapshot_of(const std::optional<a11y::AccessNode>& tree, const WindowPlace& place) {
  Snapshot out;
  out.place = place;
  Published app;
  app.path = root_path;
  app.role = role::application;
  app.name = place.title;
  for (const auto s : {state::enabled, state::sensitive, state::visible, state::showing}) set_state(app.states, s);
  // The path uses the same arguments that add uses for the root, so this list names the object add
  // stores, and the active state below lands on it.
  if (tree) app.children.push_back(path_of(*tree, root_path, 0));
  out.objects.emplace(root_path, app);
  if (tree) {
    // The surface in front covers the window.
    add(out, *tree, root_path, 0, 0, scene::Rect{0, 0, place.size.x, place.size.y});
    set_state(out.objects.at(app.children[0]).states, state::active);
  }
  return out;
}

std::vector<Event> events_between(const Snapshot& before, const Snapshot& after) {
  std::vector<Event> out;
  for (const auto& [path, now] : after.objects) {
    const auto* was = before.find(path);
    if (!was) continue;
    children_events(*was, now, out);
    if (was->name != now.name) out.push_back({path, "PropertyChange", "accessible-name", 0, {}, now.name});
    if (has_state(was->states, state::checked) != has_state(now.states, state::checked)) {
      out.push_back({path, "StateChanged", "checked", has_state(now.states, state::checked) ? 1 : 0, {}, {}});
    }
  }
  return out;
}

// The toolkit's application role maps to frame, and toggle and switch both map to toggle button;
// any role not listed becomes unknown.
std::uint32_t role_for(std::uint8_t toolkit_role) {
  switch (toolkit_role) {
    case a11y::role::dialog: return role::dialog;
    case a11y::role::application: return role::frame;
    case a11y::role::button: return role::push_button;
    case a11y::role::toggle_button:
    case a11y::role::switch_control: return role::toggle_button;
    case a11y::role::radio_button: return role::radio_button;
    case a11y::role::search_field: return role::entry;
    default: return role::unknown;
  }
}

std::string role_name(std::uint32_t atspi_role) {
  switch (atspi_role) {
    case role::dialog: return "dialog";
    case role::frame: return "frame";
    case role::push_button: return "push button";
    case role::radio_button: return "radio button";
    case role::toggle_button: return "toggle button";
    case role::application: return "application";
    case role::entry: return "entry";
    default: return "unknown";
  }
}

}  // namespace kavra_ui::atspi
