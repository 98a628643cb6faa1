// The accessibility tree: the surface in front names the root, its controls are the children.

#include <gtest/gtest.h>

#include "app/maps_app.h"
#include "app/scenarios.h"
#include "offline_panel/offline_panel.h"

namespace maps::app {
namespace {

std::uint64_t fnv1a_with_terminator(std::string_view text) {
  std::uint64_t hash = 14695981039346656037ULL;
  std::string bytes(text);
  bytes.push_back('\xff');
  for (const unsigned char c : bytes) {
    hash ^= c;
    hash *= 1099511628211ULL;
  }
  return hash;
}

TEST(AccessibilityTree, OfflinePanelRootStartsWithThePlaceField) {
  auto app = sample_scenario_app();
  app.offline_panel.open = true;
  app.offline_panel.field_rect = Rect{100, 100, 400, 140};
  const auto tree = app.accessibility_tree();
  ASSERT_TRUE(tree.has_value());
  EXPECT_EQ(tree->name, std::optional<std::string>("Offline maps"));
  EXPECT_EQ(tree->role, 1);
  EXPECT_TRUE(tree->flags.overlay);
  ASSERT_FALSE(tree->children.empty());
  const auto& field = tree->children.front();
  EXPECT_EQ(field.role, 25);
  EXPECT_EQ(field.id_text, std::optional<std::string>("maps.offline.search"));
  EXPECT_EQ(field.automation_id, field.id_text);
  EXPECT_EQ(field.id, fnv1a_with_terminator("maps.offline.search"));
  EXPECT_EQ(field.bounds, (std::optional<Rect>(Rect{100, 100, 400, 140})));
  EXPECT_TRUE(field.flags.actionable);

  app.offline_panel.open = false;
  const auto map = app.accessibility_tree();
  EXPECT_EQ(map->name, std::optional<std::string>("Maps"));
  EXPECT_EQ(map->role, 2);
  EXPECT_FALSE(map->flags.overlay);
}

TEST(AccessibilityTree, SheetOverTheOfflinePanelWins) {
  auto app = sample_scenario_app();
  app.offline_panel.open = true;
  scenario_attribution(app);
  const auto tree = app.accessibility_tree();
  ASSERT_TRUE(tree.has_value());
  EXPECT_EQ(*tree, app.sheet.view.access_node());
  EXPECT_EQ(tree->name, std::optional<std::string>("Attribution"));
}

TEST(AccessibilityTree, MapChildrenFollowTheSemanticControls) {
  auto app = sample_scenario_app();
  const auto controls = app.semantic_controls();
  const auto tree = app.accessibility_tree();
  ASSERT_EQ(tree->children.size(), controls.size());
  for (std::size_t i = 0; i < controls.size(); ++i) {
    const auto& node = tree->children[i];
    EXPECT_EQ(node.id_text, controls[i].description.id);
    EXPECT_EQ(node.id, fnv1a_with_terminator(controls[i].description.id));
    EXPECT_EQ(node.name, controls[i].description.label);
    EXPECT_EQ(node.role, controls[i].description.role);
    EXPECT_EQ(node.flags.checked, controls[i].description.state);
    EXPECT_EQ(node.bounds, controls[i].rect);
  }
  EXPECT_EQ(app.accessibility_tree(), tree) << "the same state gives the same tree";
}

}  // namespace
}  // namespace maps::app
