/*
 * Default behaviour of ToolkitApp: paging and lookup over list_resources, turning handle_action's
 * outcome into an invocation outcome, and semantic bindings derived from the accessibility tree.
 * Each default calls list_resources or accessibility_tree afresh on every call. An application
 * that overrides only those functions therefore gets all of these defaults working on its data.
 */
#include "kavra_ui/app/toolkit_app.h"

#include <algorithm>
#include <charconv>

namespace kavra_ui::app {

using kavra_actions::resource::Resource;
using kavra_actions::resource::ResourcePage;
using kavra_actions::resource::ResourcePageRequest;

namespace {

std::optional<std::size_t> parse_offset(std::string_view cursor) {
  // An empty cursor means the first page; any non-digit, trailing text or value too large for
  // size_t gives none.
  if (cursor.empty()) return 0;
  std::size_t value = 0;
  const auto [end, error] = std::from_chars(cursor.data(), cursor.data() + cursor.size(), value);
  if (error != std::errc{} || end != cursor.data() + cursor.size()) return std::nullopt;
  return value;
}

// Pre-order depth first: a resource is checked before its children, and the first match wins.
const Resource* find_resource(const std::vector<Resource>& resources, std::string_view uri) {
  for (const auto& resource : resources) {
    if (resource.id == uri) return &resource;
    if (const auto* found = find_resource(resource.children, uri)) return found;
  }
  return nullptr;
}

}  // namespace

ResourcePage ToolkitApp::list_resources_page(State& state, const ResourcePageRequest& request) {
  ResourcePage page;
  const auto offset = parse_offset(request.cursor);
  // An unreadable cursor or a zero limit gives an empty page that is still marked complete.
  if (!offset || request.limit == 0) return page;
  auto all = list_resources(state);
  // An offset at or past the end likewise gives an empty, complete page.
  if (*offset >= all.size()) return page;
  // For example, 5 resources, cursor "2", limit 2: end is 4, the page holds items 2 and 3, is
  // incomplete, and the next cursor is "4"; that call gives item 4 and completes.
  const auto end = std::min(all.size(), *offset + request.limit);
  page.resources.assign(std::make_move_iterator(all.begin() + static_cast<std::ptrdiff_t>(*offset)),
                        std::make_move_iterator(all.begin() + static_cast<std::ptrdiff_t>(end)));
  page.complete = end == all.size();
  if (!page.complete) page.next_cursor = std::to_string(end);
  return page;
}

std::optional<Resource> ToolkitApp::resolve_resource(State& state, std::string_view uri) {
  const auto all = list_resources(state);
  // The found resource is copied out, since the listing is local.
  if (const auto* found = find_resource(all, uri)) return *found;
  return std::nullopt;
}

// The token is not used, and this default never answers Accepted.
InvocationOutcome ToolkitApp::handle_action_in_context(const InvocationToken&, ActionInput input, std::string_view id,
                                                       std::span<const std::uint8_t> args, State& state) {
  auto outcome = handle_action(input, id, args, state);
  switch (outcome.kind) {
    case ActionOutcome::Kind::Handled: return {InvocationOutcome::Kind::Completed, {}};
    case ActionOutcome::Kind::Error: return {InvocationOutcome::Kind::Refused, std::move(outcome.error)};
    case ActionOutcome::Kind::NotHandled: break;
  }
  return {InvocationOutcome::Kind::NotHandled, {}};
}

std::vector<widget::SemanticActionBinding> ToolkitApp::semantic_action_bindings() const {
  const auto tree = accessibility_tree();
  // No tree gives no bindings.
  if (!tree) return {};
  return widget::semantic_action_bindings(*tree);
}

bool ToolkitApp::has_semantic_actions() const {
  return std::ranges::any_of(semantic_action_bindings(), [](const widget::SemanticActionBinding& binding) {
    return binding.kind == widget::BindingKind::Activate;
  });
}

bool ToolkitApp::has_action(std::string_view id) const {
  const auto ids = action_ids();
  // Searches a fresh copy of action_ids linearly.
  return std::ranges::find(ids, id) != ids.end();
}

}  // namespace kavra_ui::app
