// The accessibility tree as AT-SPI publishes it: paths that last across frames, roles and
// states, and the events between two published trees.

#include <gtest/gtest.h>

#include "kavra_ui/atspi/tree.h"
#include "support/test_name.h"

namespace {

namespace a11y = kavra_ui::a11y;
namespace atspi = kavra_ui::atspi;

// Builds an actionable control whose id text is "control:" plus its name; all controls share one
// set of bounds, and checked stays empty unless given.
a11y::AccessNode control(std::uint64_t id, std::string name, std::uint8_t role, std::optional<bool> checked = {}) {
  a11y::AccessNode node;
  node.id = id;
  // Must come before name is moved into node.name, or the id text would be built from a moved-from
  // string.
  node = std::move(node).with_id_text("control:" + name);
  node.name = std::move(name);
  node.role = role;
  node.bounds = kavra_ui::scene::Rect{10, 20, 50, 60};
  node.flags.actionable = true;
  node.flags.checked = checked;
  return node;
}

// Wraps the children in a root that has no id; the overlay flag is set only when the role is
// dialog, as in the sheet case below.
a11y::AccessNode surface(std::string name, std::uint8_t role, std::vector<a11y::AccessNode> children) {
  a11y::AccessNode root;
  root.name = std::move(name);
  root.role = role;
  root.flags.overlay = role == a11y::role::dialog;
  return std::move(root).with_children(std::move(children));
}

// The application is published under this name, and the front surface gets extents at 0,0 with the
// 800 by 600 size given here, as the first test checks.
const atspi::WindowPlace place{{100, 50}, {800, 600}, "Probe"};

// A button of id 1 and a switch of id 2. The traffic argument sets the switch's checked state and
// zoom_name renames the button, so each event case changes one thing.
a11y::AccessNode map_tree(bool traffic = false, std::string zoom_name = "Zoom in") {
  return surface("Map", a11y::role::application,
                 {control(1, std::move(zoom_name), a11y::role::button),
                  control(2, "Traffic", a11y::role::switch_control, traffic)});
}

// Follows the root's first child path to its published object; at(0) throws when no tree was
// published.
const atspi::Published& front(const atspi::Snapshot& s) { return *s.find(s.find(atspi::root_path)->children.at(0)); }

TEST(AtspiTree, TheApplicationHoldsTheSurfaceInFrontWhichHoldsTheControls) {
  const auto s = atspi::snapshot_of(map_tree(true), place);
  const auto& app = *s.find(atspi::root_path);
  EXPECT_EQ(app.role, atspi::role::application);
  EXPECT_EQ(app.name, "Probe");
  EXPECT_TRUE(app.parent.empty());
  ASSERT_EQ(app.children.size(), 1u);
  const auto& map = front(s);
  EXPECT_EQ(map.role, atspi::role::frame);
  EXPECT_EQ(map.parent, atspi::root_path);
  EXPECT_EQ(map.extents, (kavra_ui::scene::Rect{0, 0, 800, 600}));
  EXPECT_FALSE(map.control_id);
  ASSERT_EQ(map.children.size(), 2u);
  const auto& zoom = *s.find(map.children[0]);
  EXPECT_EQ(zoom.name, "Zoom in");
  EXPECT_EQ(zoom.role, atspi::role::push_button);
  EXPECT_EQ(zoom.index, 0);
  EXPECT_EQ(zoom.control_id, "control:Zoom in");
  EXPECT_EQ(zoom.accessible_id, "control:Zoom in");
  // The button was built with no checked value, so it is not checkable; the switch, given true, is
  // checkable, checked and focusable.
  EXPECT_FALSE(atspi::has_state(zoom.states, atspi::state::checkable));
  const auto& traffic = *s.find(map.children[1]);
  EXPECT_EQ(traffic.role, atspi::role::toggle_button);
  EXPECT_EQ(traffic.index, 1);
  EXPECT_TRUE(atspi::has_state(traffic.states, atspi::state::checkable));
  EXPECT_TRUE(atspi::has_state(traffic.states, atspi::state::checked));
  EXPECT_TRUE(atspi::has_state(traffic.states, atspi::state::focusable));
}

TEST(AtspiTree, WithoutATreeOnlyTheApplicationIsPublished) {
  const auto s = atspi::snapshot_of(std::nullopt, place);
  ASSERT_EQ(s.objects.size(), 1u);
  EXPECT_TRUE(s.find(atspi::root_path)->children.empty());
}

TEST(AtspiTree, AControlKeepsItsPathAcrossFramesAndASecondNodeOnOnePathIsLeftOut) {
  const auto a = atspi::snapshot_of(map_tree(false), place);
  const auto b = atspi::snapshot_of(map_tree(true), place);
  // Paths come from node ids, not from state, so turning the switch on leaves every child path the
  // same.
  EXPECT_EQ(front(a).children, front(b).children);
  auto twice = surface("Map", a11y::role::application,
                       {control(1, "Zoom in", a11y::role::button), control(1, "Again", a11y::role::button),
                        control(3, "Zoom out", a11y::role::button)});
  // Ids 1, 1, 3: the second node with id 1 would land on the first one's path, so it is dropped
  // and two children remain.
  const auto s = atspi::snapshot_of(twice, place);
  ASSERT_EQ(front(s).children.size(), 2u);
  EXPECT_EQ(s.find(front(s).children[1])->name, "Zoom out");
  // Index counts published children: Zoom out is third in the source but has index 1 once the
  // duplicate is left out.
  EXPECT_EQ(s.find(front(s).children[1])->index, 1);
}

// One event case: a label, the trees before and after, and the expected events as
// signal:detail:detail1 paired with the object they fire on.
struct Change {
  const char* what;
  a11y::AccessNode before;
  a11y::AccessNode after;
  std::vector<std::pair<std::string, std::string>> events;  // signal:detail, and the object: "app", "front"
};

// Makes gtest print a case by its label instead of dumping both trees.
void PrintTo(const Change& change, std::ostream* out) { *out << change.what; }

class AtspiEvents : public testing::TestWithParam<Change> {};

TEST_P(AtspiEvents, BetweenTwoTrees) {
  const auto before = atspi::snapshot_of(GetParam().before, place);
  const auto after = atspi::snapshot_of(GetParam().after, place);
  std::vector<std::pair<std::string, std::string>> seen;
  for (const auto& e : atspi::events_between(before, after)) {
    // The root is labelled app and the after-tree's front surface front. Any other path loses
    // object_prefix and the slash after it, leaving a name such as n0000000000000002.
    const std::string on = e.path == atspi::root_path    ? "app"
                           : e.path == front(after).path ? "front"
                                                         : e.path.substr(std::string(atspi::object_prefix).size() + 1);
    seen.emplace_back(e.signal + ":" + e.detail + ":" + std::to_string(e.detail1), on);
  }
  EXPECT_EQ(seen, GetParam().events);
}

// Replacing A,B by B,C removes index 0 and adds index 1 on the front surface, while B is kept. A
// dialog in place of the map is a remove and an add at index 0 of the application.
INSTANTIATE_TEST_SUITE_P(
    Trees, AtspiEvents,
    testing::Values(
        Change{"unchanged", map_tree(), map_tree(), {}},
        Change{"switch turned on", map_tree(false), map_tree(true), {{"StateChanged:checked:1", "n0000000000000002"}}},
        Change{"renamed",
               map_tree(false, "Zoom in"),
               map_tree(false, "Zoom closer"),
               {{"PropertyChange:accessible-name:0", "n0000000000000001"}}},
        Change{"a control gone and one new",
               surface("Map", a11y::role::application,
                       {control(1, "A", a11y::role::button), control(2, "B", a11y::role::button)}),
               surface("Map", a11y::role::application,
                       {control(2, "B", a11y::role::button), control(3, "C", a11y::role::button)}),
               {{"ChildrenChanged:remove:0", "front"}, {"ChildrenChanged:add:1", "front"}}},
        Change{"a sheet in front of the map",
               map_tree(),
               surface("Attribution", a11y::role::dialog, {control(9, "Close", a11y::role::button)}),
               {{"ChildrenChanged:remove:0", "app"}, {"ChildrenChanged:add:0", "app"}}}),
    [](const auto& info) { return support::test_name(info.param.what); });

// A control's path is object_prefix, a slash, n and its id padded with zeros to sixteen digits.
TEST(AtspiEvents, TheObjectPathsNameTheControlsById) {
  const auto s = atspi::snapshot_of(map_tree(), place);
  EXPECT_EQ(front(s).children[0], std::string(atspi::object_prefix) + "/n0000000000000001");
}

}  // namespace
