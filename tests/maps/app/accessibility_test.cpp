// The accessibility tree: the surface in front names the root, its controls are the children, and
// the shell's semantic bindings come from it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/launch/scenarios.h"
#include "app/object/maps_app.h"
#include "kavra_ui/text/text_renderer.h"
#include "kavra_ui/widget/contexts.h"
#include "offline_panel/offline_panel.h"
#include "shell_fixture.h"

namespace maps::app {
namespace {

using kavra_ui::a11y::AccessNode;
using kavra_ui::app::Activation;
using kavra_ui::widget::BindingKind;

// Written out independently of the code under test: 64-bit FNV-1a over the bytes and 0xff.
std::uint64_t fnv1a_with_terminator(std::string_view text) {
  // 64-bit FNV-1a starts from the offset basis and, for each byte, XORs it in and multiplies by
  // the prime; the appended 0xff byte is hashed last.
  std::uint64_t hash = 14695981039346656037ULL;
  std::string bytes(text);
  bytes.push_back('\xff');
  for (const unsigned char c : bytes) {
    hash ^= c;
    hash *= 1099511628211ULL;
  }
  return hash;
}

// Adds a full paint, a tree read and a lookup of a root child by id_text to the shell fixture.
class AccessibilityTree : public testing::ShellFixture {
 protected:
  // A full frame, so every painter has recorded its controls and rectangles.
  void paint() {
    // Static, so one text renderer is built once and shared by every paint and test.
    static kavra_ui::text::TextRenderer text;
    kavra_ui::scene::Scene scene;
    const auto theme = kavra_ui::theme::Theme::light();
    const auto presence = kavra_ui::widget::PresenceCtx::empty();
    const auto permissions = kavra_ui::widget::PermissionContext::permissive();
    kavra_ui::app::DrawContext ctx{scene, kavra_ui::scene::Affine::identity(), text, theme, presence, permissions};
    app.draw(ctx);
  }

  AccessNode tree() const {
    auto root = app.accessibility_tree();
    // A missing tree fails the test, but an empty node is still returned so the checks after it
    // can run.
    EXPECT_TRUE(root.has_value()) << "the tree is always present";
    return root.value_or(AccessNode{});
  }

  static const AccessNode* child(const AccessNode& root, std::string_view id) {
    // Compares each child's optional id_text with the wanted id and returns the first match, or
    // nullptr when there is none.
    const auto found = std::ranges::find(root.children, std::optional<std::string>(id), &AccessNode::id_text);
    return found == root.children.end() ? nullptr : &*found;
  }
};

// One surface that can be in front: how to bring it there, what the root must say about it, and
// what the first child must be.
struct FrontCase {
  std::string name;
  void (*set_up)(MapsApp&);
  std::string root_name;
  std::uint8_t root_role;
  bool overlay;
  std::string first_id_prefix;
  std::uint8_t first_role;
  BindingKind first_binding;
  bool control_list;  // the children are the list that control_bounds indexes

  friend void PrintTo(const FrontCase& c, std::ostream* os) { *os << c.name; }
};

class AccessibilityFront : public AccessibilityTree, public ::testing::WithParamInterface<FrontCase> {};

// For each case, the root has a name and role but no id or bounds and is not actionable. Each
// child is an actionable leaf with bounds of positive area, and the bindings pair with the
// children one for one, in the same order.
TEST_P(AccessibilityFront, RootNamesTheSurfaceInFrontAndItsControlsAreTheChildren) {
  const auto& c = GetParam();
  c.set_up(app);
  paint();
  const AccessNode root = tree();
  EXPECT_EQ(root.name, std::optional<std::string>(c.root_name));
  EXPECT_EQ(root.role, c.root_role);
  EXPECT_EQ(root.flags.overlay, c.overlay);
  EXPECT_FALSE(root.flags.actionable);
  EXPECT_FALSE(root.id.has_value());
  EXPECT_FALSE(root.id_text.has_value());
  EXPECT_FALSE(root.bounds.has_value());

  ASSERT_FALSE(root.children.empty());
  const AccessNode& first = root.children.front();
  ASSERT_TRUE(first.id_text.has_value());
  EXPECT_TRUE(first.id_text->starts_with(c.first_id_prefix)) << *first.id_text;
  EXPECT_EQ(first.role, c.first_role);

  const auto bindings = app.semantic_action_bindings();
  ASSERT_EQ(bindings.size(), root.children.size());
  EXPECT_EQ(bindings.front().kind, c.first_binding);
  EXPECT_TRUE(app.has_semantic_actions());

  for (std::size_t i = 0; i < root.children.size(); ++i) {
    const AccessNode& node = root.children[i];
    SCOPED_TRACE(node.id_text.value_or("?"));
    ASSERT_TRUE(node.id_text.has_value());
    EXPECT_EQ(node.automation_id, node.id_text);
    EXPECT_TRUE(node.flags.actionable);
    EXPECT_FALSE(node.flags.expanded.has_value());
    EXPECT_FALSE(node.description.has_value());
    EXPECT_TRUE(node.children.empty());
    ASSERT_TRUE(node.bounds.has_value());
    EXPECT_GT(node.bounds->width() * node.bounds->height(), 0.0);
    EXPECT_EQ(bindings[i].control_id, *node.id_text) << "bindings follow the tree's order";
    EXPECT_EQ(bindings[i].label, node.name.value_or(""));
    if (c.control_list) {
      // Only when the children are the control list: each node's id is the hash of its id_text,
      // and control_bounds(i) equals child i's bounds.
      EXPECT_EQ(node.id, fnv1a_with_terminator(*node.id_text));
      EXPECT_EQ(app.control_bounds(i), node.bounds) << "the n-th child is the n-th control";
    }
  }
  if (c.control_list) {
    // The index one past the last child has no bounds, so the children cover the whole control
    // list.
    EXPECT_FALSE(app.control_bounds(root.children.size()).has_value());
  }
}

// The last argument names each instantiated test after its case, so failures read as "map",
// "sheet" and so on.
INSTANTIATE_TEST_SUITE_P(
    Surfaces, AccessibilityFront,
    ::testing::Values(FrontCase{"map", [](MapsApp&) {}, "Maps", 2, false, "maps.control:zoom-in", 17,
                                BindingKind::Activate, true},
                      FrontCase{"offline_panel", [](MapsApp& app) { open_offline_panel(app.offline_panel, 0); },
                                "Offline maps", 1, true, "maps.offline.search", 25, BindingKind::Focus, true},
                      FrontCase{"sheet", [](MapsApp& app) { scenario_attribution(app); }, "Attribution", 1, true,
                                "dialog:", 17, BindingKind::Activate, false},
                      FrontCase{"sheet_over_offline_panel",
                                [](MapsApp& app) {
                                  // The panel opens first and the sheet opens over it, so the
                                  // sheet is what the root names.
                                  open_offline_panel(app.offline_panel, 0);
                                  open_attribution_sheet(app.sheet, 1);
                                },
                                "Licenses", 1, true, "dialog:", 17, BindingKind::Activate, false}),
    [](const auto& info) { return info.param.name; });

// With the sheet over the panel only one child is left, the close button, whose id is built from
// the sheet view's id.
TEST_F(AccessibilityTree, SheetButtonIsNamedByTheSheetsIdentifier) {
  open_offline_panel(app.offline_panel, 0);
  scenario_attribution(app);
  paint();
  const AccessNode root = tree();
  ASSERT_EQ(root.children.size(), 1u);
  EXPECT_EQ(root.children[0].id_text, "dialog:" + app.sheet.view.id() + ":primary");
  EXPECT_EQ(root.children[0].name, std::optional<std::string>("Close"));
}

TEST_F(AccessibilityTree, OfflinePanelNodesAreButtonsBesideThePlaceField) {
  open_offline_panel(app.offline_panel, 0);
  paint();
  const AccessNode root = tree();
  // The panel's targets give the expected order, ids and labels, and the children must match them
  // one for one.
  const auto targets = offline_panel_targets(app.offline_panel);
  ASSERT_EQ(root.children.size(), targets.size());
  for (std::size_t i = 0; i < targets.size(); ++i) {
    const AccessNode& node = root.children[i];
    EXPECT_EQ(node.id_text, targets[i].control_id);
    EXPECT_EQ(node.name, targets[i].label);
    EXPECT_EQ(node.role, targets[i].control_id == "maps.offline.search" ? 25 : 17);
    EXPECT_FALSE(node.flags.checked.has_value());
  }
}

// The map's children mirror the semantic controls one for one, and reading the tree again without
// changes gives an equal tree.
TEST_F(AccessibilityTree, MapChildrenCarryTheControlRecords) {
  paint();
  const auto controls = app.semantic_controls();
  const AccessNode root = tree();
  ASSERT_EQ(root.children.size(), controls.size());
  for (std::size_t i = 0; i < controls.size(); ++i) {
    const auto& node = root.children[i];
    EXPECT_EQ(node.id_text, controls[i].description.id);
    EXPECT_EQ(node.name, controls[i].description.label);
    EXPECT_EQ(node.role, controls[i].description.role);
    EXPECT_EQ(node.flags.checked, controls[i].description.state);
    EXPECT_EQ(node.bounds, controls[i].rect);
  }
  EXPECT_GT(controls.size(), 4u) << "the panel's commands follow the map buttons";
  EXPECT_EQ(app.accessibility_tree(), root) << "the same state gives the same tree";
}

TEST_F(AccessibilityTree, ZoomInKeepsItsNodeIdAcrossFrames) {
  paint();
  const AccessNode first_frame = tree();
  const AccessNode* before = child(first_frame, "maps.control:zoom-in");
  ASSERT_NE(before, nullptr);
  // The expected id is fixed, so any change in how node ids are derived shows up here.
  EXPECT_EQ(before->id, std::optional<std::uint64_t>(0x6ec9cc31c4ee9a0bULL));
  const auto id = before->id;

  // After zooming, the rebuilt tree keeps the zoom-in node's id, and zoom-out has a different one.
  ASSERT_TRUE(app.activate_control("maps.control:zoom-in", Activation::Plain, state));
  paint();
  const AccessNode after_zoom = tree();
  const AccessNode* after = child(after_zoom, "maps.control:zoom-in");
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(after->id, id);
  EXPECT_NE(child(after_zoom, "maps.control:zoom-out")->id, id);
}

TEST_F(AccessibilityTree, TrafficSwitchFollowsTheToggle) {
  paint();
  // Each pass toggles once, so the first pass expects the switch checked and the second unchecked;
  // this requires traffic to start off.
  for (const bool shown : {true, false}) {
    ASSERT_TRUE(app.activate_control("maps.control:traffic", Activation::Plain, state));
    paint();
    const AccessNode root = tree();
    const AccessNode* traffic = child(root, "maps.control:traffic");
    ASSERT_NE(traffic, nullptr);
    EXPECT_EQ(traffic->role, 21);
    EXPECT_EQ(traffic->flags.checked, std::optional<bool>(shown));
    const auto bindings = app.semantic_action_bindings();
    const auto binding = std::ranges::find(bindings, std::string("maps.control:traffic"),
                                           &kavra_ui::widget::SemanticActionBinding::control_id);
    ASSERT_NE(binding, bindings.end());
    EXPECT_EQ(binding->kind, BindingKind::Toggle);
    // A plain button has no checked state, even next to a switch that has one.
    EXPECT_FALSE(child(root, "maps.control:zoom-in")->flags.checked.has_value());
  }
}

}  // namespace
}  // namespace maps::app
