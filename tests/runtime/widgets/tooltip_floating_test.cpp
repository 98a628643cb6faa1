/*
 * Tests several floating-UI pieces against fixed time points, with no real clock. `TooltipHost`
 * shows a tooltip only after a 500 ms hover delay, restarts the wait for a new text, and stays
 * dismissed until the pointer leaves. `FloatingPlacement` moves a card between a place attached to
 * the window and a detached desktop surface, through drags, a timed hand-off animation and the
 * app's adoption. `protocol_rect` validates raw rectangles. `BoundNodeMap` and
 * `semantic_action_bindings` are tested on small hand-built trees.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "kavra_ui/floating/placement.h"
#include "kavra_ui/widget/tooltip.h"

namespace {

using namespace std::chrono_literals;
using kavra_ui::floating::FloatingPlacement;
using kavra_ui::floating::PlacementState;
using kavra_ui::scene::Rect;
using kavra_ui::widget::TooltipHost;
using kavra_ui::widget::TooltipRequest;

// A fixed time point; every call takes an explicit time, so the tests never sleep.
const auto t0 = std::chrono::steady_clock::time_point{} + 100s;

TEST(TooltipHost, ShowsOnlyAfterTheDelay) {
  TooltipHost host;
  const TooltipRequest zoom{"Zoom in", {0, 0, 40, 40}};
  // A new request returns true and starts the wait from t0.
  EXPECT_TRUE(host.on_pointer(zoom, t0));
  EXPECT_TRUE(host.is_pending());
  EXPECT_FALSE(host.tick(t0 + 499ms));
  EXPECT_FALSE(host.text());
  // Repeating the same request returns false and keeps t0 as the start, so the tooltip appears at
  // t0+500ms and not at t0+800ms.
  EXPECT_FALSE(host.on_pointer(zoom, t0 + 300ms)) << "the same request does not restart the wait";
  EXPECT_TRUE(host.tick(t0 + 500ms));
  EXPECT_EQ(host.text(), "Zoom in");
  EXPECT_EQ(host.anchor(), (Rect{0, 0, 40, 40}));
}

TEST(TooltipHost, AnotherRequestRestartsAndDismissStaysUntilThePointerMovesOn) {
  TooltipHost host;
  host.on_pointer(TooltipRequest{"Zoom in", {}}, t0);
  // A different text at 400 ms restarts the wait, so at 600 ms only 200 ms have passed; it shows
  // at 400+500 = 900 ms.
  EXPECT_TRUE(host.on_pointer(TooltipRequest{"Zoom out", {}}, t0 + 400ms));
  EXPECT_FALSE(host.tick(t0 + 600ms));
  EXPECT_TRUE(host.tick(t0 + 900ms));
  host.dismiss();
  EXPECT_FALSE(host.is_showing());
  // After dismiss, the same request neither re-arms nor shows, even 4 s later. Only a null request
  // (the pointer leaving) returns true and clears the pending state.
  EXPECT_FALSE(host.on_pointer(TooltipRequest{"Zoom out", {}}, t0 + 1s));
  EXPECT_FALSE(host.tick(t0 + 5s));
  EXPECT_TRUE(host.on_pointer(std::nullopt, t0 + 5s));
  EXPECT_FALSE(host.is_pending());
}

const Rect viewport{0, 0, 1280, 800};

TEST(FloatingPlacement, DetachDragReattachAndAdoption) {
  FloatingPlacement p;
  p.set_card_size(360, 156);
  EXPECT_TRUE(p.is_attached());
  EXPECT_FALSE(p.is_in_use());
  // Attached in the top-right corner with a 16 margin: 1280-16-360 = 904 and 16+156 = 172.
  EXPECT_EQ(p.rect(viewport, viewport), (Rect{904, 16, 1264, 172}));

  p.detach_to_desktop({820, 120, 1180, 276}, t0);
  EXPECT_EQ(p.state(), PlacementState::Detached);
  EXPECT_TRUE(p.is_in_use());
  // The hand-off animation is still running 100 ms after detaching and has finished by 1 s.
  EXPECT_TRUE(p.is_handoff_animating(t0 + 100ms));
  EXPECT_FALSE(p.is_handoff_animating(t0 + 1s));
  EXPECT_EQ(p.rect(viewport, viewport), (Rect{820, 120, 1180, 276}));

  // The grab point (1000, 136) lies 180 right of and 16 below the card's corner (820, 120). Moving
  // it to (720, 360) puts the corner at (540, 344), and adding the 360x156 size gives (900, 500).
  p.begin_drag(viewport, viewport, {1000, 136});
  EXPECT_TRUE(p.is_dragging());
  EXPECT_FALSE(p.update_drag({}, {720, 360}, viewport)) << "an already detached surface needs no new hand-off";
  EXPECT_EQ(p.rect(viewport, viewport), (Rect{540, 344, 900, 500}));
  p.end_drag(viewport);
  EXPECT_EQ(p.state(), PlacementState::Detached);
  EXPECT_EQ(p.rect(viewport, viewport), (Rect{540, 344, 900, 500}));

  p.reattach_to_app(360, 156, t0 + 2s);
  EXPECT_TRUE(p.is_attached());
  // Reattaching alone does not end the in-use state; only confirm_app_adoption does.
  EXPECT_TRUE(p.is_in_use()) << "in use until the app confirms adoption";
  p.confirm_app_adoption();
  EXPECT_FALSE(p.is_in_use());
}

TEST(FloatingPlacement, DraggingAnAttachedCardOutOfTheWindowDetachesItOnce) {
  FloatingPlacement p;
  p.begin_drag(viewport, viewport, {1000, 30});
  EXPECT_FALSE(p.update_drag({}, {900, 300}, viewport));
  EXPECT_FALSE(p.is_in_use());
  // The first move past the window's right edge (x 1300 > 1280) returns true to request the
  // detach; the next move outside returns false, so it happens once.
  EXPECT_TRUE(p.update_drag({}, {1300, 300}, viewport));
  EXPECT_FALSE(p.update_drag({}, {1350, 300}, viewport));
  // The drag ends against a 1920x1080 desktop while the card stays detached and in use.
  p.end_drag(Rect{0, 0, 1920, 1080});
  EXPECT_EQ(p.state(), PlacementState::Detached);
  EXPECT_TRUE(p.is_in_use());
}

TEST(FloatingPlacement, AttachedDragReturnsToItsPlaceAndConfirmWithoutReattachDoesNothing) {
  FloatingPlacement p;
  p.begin_drag(viewport, viewport, {1000, 30});
  p.update_drag({}, {500, 300}, viewport);
  p.end_drag(viewport);
  // An attached card released inside the window goes back to its corner place (904, 16).
  EXPECT_EQ(p.rect(viewport, viewport), (Rect{904, 16, 1264, 172}));
  p.detach_to_desktop({0, 0, 10, 10}, t0);
  // With no reattach pending, the confirm leaves the card detached and in use.
  p.confirm_app_adoption();
  EXPECT_TRUE(p.is_in_use());
}

TEST(FloatingPlacement, PinnedHandoffIsNotAnimatingAndFixesTheTransform) {
  FloatingPlacement p;
  const Rect card{820, 120, 1180, 276};
  p.detach_to_desktop(card, t0);
  // Pinning at 1000 gives the settled pose: the animation counts as not running, and the transform
  // is the identity in scale and offset.
  p.pin_handoff_for_visual_review(1000);
  EXPECT_FALSE(p.is_handoff_animating(t0));
  const auto settled = p.presentation_transform(card, t0);
  EXPECT_DOUBLE_EQ(settled.xx, 1.0);
  EXPECT_DOUBLE_EQ(settled.x0, 0.0);
  // Pinning at 0 holds the start pose even 10 s later: scaled below 1 about the card's centre
  // ((820+1180)/2, (120+276)/2) = (1000, 198), which stays fixed.
  p.pin_handoff_for_visual_review(0);
  const auto start = p.presentation_transform(card, t0 + 10s);
  EXPECT_LT(start.xx, 1.0);
  const auto centre = start.apply({1000, 198});
  EXPECT_NEAR(centre.x, 1000, 1e-9) << "scaled about the card's centre";
  EXPECT_NEAR(centre.y, 198, 1e-9);
}

struct RectCase {
  std::string name;
  std::array<double, 4> raw;
  bool ok;
};

class ProtocolRect : public ::testing::TestWithParam<RectCase> {};

TEST_P(ProtocolRect, AcceptsOnlyFinitePositiveRectangles) {
  const auto& c = GetParam();
  const auto r = kavra_ui::floating_surface::protocol_rect(c.raw);
  // On failure the error's display text is printed with the assertion.
  ASSERT_EQ(r.has_value(), c.ok) << (r ? "" : r.error().display());
  if (c.ok) {
    EXPECT_EQ(*r, (Rect{c.raw[0], c.raw[1], c.raw[2], c.raw[3]}));
  }
}

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// A negative origin is accepted. NaN, infinity, x1 < x0, zero height and a 1e12 extent are all
// rejected.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProtocolRect,
    ::testing::Values(RectCase{"plain", {820, 120, 1180, 276}, true},
                      RectCase{"negative_origin", {-300, -20, 60, 136}, true}, RectCase{"nan", {nan, 0, 10, 10}, false},
                      RectCase{"infinite", {0, 0, inf, 10}, false}, RectCase{"inverted", {10, 0, 0, 10}, false},
                      RectCase{"zero_height", {0, 5, 10, 5}, false}, RectCase{"huge", {0, 0, 1e12, 10}, false}),
    [](const auto& info) { return info.param.name; });

}  // namespace

#include "kavra_ui/widget/bound_node_map.h"
#include "kavra_ui/widget/semantic_action_bindings.h"

namespace {

namespace w = kavra_ui::widget;
namespace a11y = kavra_ui::a11y;

TEST(BoundNodeMap, NodesBelongToTheWidgetThatClaimsThemOrTheApplication) {
  w::layout::LayoutTree tree;
  const auto leaf = tree.new_leaf({});
  const auto other = tree.new_leaf({});
  const auto root = tree.new_with_children(w::layout::Style::fixed(1280, 800), {leaf, other});
  ASSERT_TRUE(root);
  w::WidgetTable table;
  table.bind(leaf, "maps_app");
  w::BoundNodeMap map;
  // The leaf claimed in the table maps to "maps_app"; every unclaimed node, including the root,
  // falls back to the name passed to rebuild.
  ASSERT_TRUE(map.rebuild("shell", tree, *root, table));
  EXPECT_EQ(map.bound(leaf), "maps_app");
  EXPECT_EQ(map.bound(other), "shell");
  EXPECT_EQ(map.bound(*root), "shell");
  // A root id that is not in the tree makes rebuild return false.
  EXPECT_FALSE(map.rebuild("shell", tree, w::layout::NodeId{99}, table)) << "an unknown root is an error";
}

TEST(SemanticActionBindings, OneBindingPerActionableNodeWithAnId) {
  // Builds one node; the id text is attached only when an id is given.
  const auto node = [](std::optional<std::string> name, std::uint8_t role, bool actionable, std::optional<bool> checked,
                       std::optional<std::string> id) {
    a11y::AccessNode n;
    n.name = std::move(name);
    n.role = role;
    n.flags.actionable = actionable;
    n.flags.checked = checked;
    return id ? std::move(n).with_id_text(*id) : n;
  };
  a11y::AccessNode root;
  root.role = a11y::role::application;
  root =
      std::move(root).with_children({node("Zoom in", a11y::role::button, true, std::nullopt, "maps.control:zoom-in"),
                                     node("Traffic", a11y::role::switch_control, true, false, "maps.control:traffic"),
                                     node(std::nullopt, a11y::role::search_field, true, std::nullopt, "maps.search"),
                                     node("label only", a11y::role::button, false, std::nullopt, std::nullopt)});
  // Button becomes Activate, switch becomes Toggle and search field becomes Focus, and a missing
  // name becomes an empty string. The last node is neither actionable nor has an id, and yields no
  // binding.
  EXPECT_EQ(w::semantic_action_bindings(root),
            (std::vector<w::SemanticActionBinding>{{"maps.control:zoom-in", "Zoom in", w::BindingKind::Activate},
                                                   {"maps.control:traffic", "Traffic", w::BindingKind::Toggle},
                                                   {"maps.search", "", w::BindingKind::Focus}}));
}

}  // namespace
