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

const auto t0 = std::chrono::steady_clock::time_point{} + 100s;

TEST(TooltipHost, ShowsOnlyAfterTheDelay) {
  TooltipHost host;
  const TooltipRequest zoom{"Zoom in", {0, 0, 40, 40}};
  EXPECT_TRUE(host.on_pointer(zoom, t0));
  EXPECT_TRUE(host.is_pending());
  EXPECT_FALSE(host.tick(t0 + 499ms));
  EXPECT_FALSE(host.text());
  EXPECT_FALSE(host.on_pointer(zoom, t0 + 300ms)) << "the same request does not restart the wait";
  EXPECT_TRUE(host.tick(t0 + 500ms));
  EXPECT_EQ(host.text(), "Zoom in");
  EXPECT_EQ(host.anchor(), (Rect{0, 0, 40, 40}));
}

TEST(TooltipHost, AnotherRequestRestartsAndDismissStaysUntilThePointerMovesOn) {
  TooltipHost host;
  host.on_pointer(TooltipRequest{"Zoom in", {}}, t0);
  EXPECT_TRUE(host.on_pointer(TooltipRequest{"Zoom out", {}}, t0 + 400ms));
  EXPECT_FALSE(host.tick(t0 + 600ms));
  EXPECT_TRUE(host.tick(t0 + 900ms));
  host.dismiss();
  EXPECT_FALSE(host.is_showing());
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
  EXPECT_EQ(p.rect(viewport, viewport), (Rect{904, 16, 1264, 172}));

  p.detach_to_desktop({820, 120, 1180, 276}, t0);
  EXPECT_EQ(p.state(), PlacementState::Detached);
  EXPECT_TRUE(p.is_in_use());
  EXPECT_TRUE(p.is_handoff_animating(t0 + 100ms));
  EXPECT_FALSE(p.is_handoff_animating(t0 + 1s));
  EXPECT_EQ(p.rect(viewport, viewport), (Rect{820, 120, 1180, 276}));

  p.begin_drag(viewport, viewport, {1000, 136});
  EXPECT_TRUE(p.is_dragging());
  EXPECT_FALSE(p.update_drag({}, {720, 360}, viewport)) << "an already detached surface needs no new hand-off";
  EXPECT_EQ(p.rect(viewport, viewport), (Rect{540, 344, 900, 500}));
  p.end_drag(viewport);
  EXPECT_EQ(p.state(), PlacementState::Detached);
  EXPECT_EQ(p.rect(viewport, viewport), (Rect{540, 344, 900, 500}));

  p.reattach_to_app(360, 156, t0 + 2s);
  EXPECT_TRUE(p.is_attached());
  EXPECT_TRUE(p.is_in_use()) << "in use until the app confirms adoption";
  p.confirm_app_adoption();
  EXPECT_FALSE(p.is_in_use());
}

TEST(FloatingPlacement, DraggingAnAttachedCardOutOfTheWindowDetachesItOnce) {
  FloatingPlacement p;
  p.begin_drag(viewport, viewport, {1000, 30});
  EXPECT_FALSE(p.update_drag({}, {900, 300}, viewport));
  EXPECT_FALSE(p.is_in_use());
  EXPECT_TRUE(p.update_drag({}, {1300, 300}, viewport));
  EXPECT_FALSE(p.update_drag({}, {1350, 300}, viewport));
  p.end_drag(Rect{0, 0, 1920, 1080});
  EXPECT_EQ(p.state(), PlacementState::Detached);
  EXPECT_TRUE(p.is_in_use());
}

TEST(FloatingPlacement, AttachedDragReturnsToItsPlaceAndConfirmWithoutReattachDoesNothing) {
  FloatingPlacement p;
  p.begin_drag(viewport, viewport, {1000, 30});
  p.update_drag({}, {500, 300}, viewport);
  p.end_drag(viewport);
  EXPECT_EQ(p.rect(viewport, viewport), (Rect{904, 16, 1264, 172}));
  p.detach_to_desktop({0, 0, 10, 10}, t0);
  p.confirm_app_adoption();
  EXPECT_TRUE(p.is_in_use());
}

TEST(FloatingPlacement, PinnedHandoffIsNotAnimatingAndFixesTheTransform) {
  FloatingPlacement p;
  const Rect card{820, 120, 1180, 276};
  p.detach_to_desktop(card, t0);
  p.pin_handoff_for_visual_review(1000);
  EXPECT_FALSE(p.is_handoff_animating(t0));
  const auto settled = p.presentation_transform(card, t0);
  EXPECT_DOUBLE_EQ(settled.xx, 1.0);
  EXPECT_DOUBLE_EQ(settled.x0, 0.0);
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
  ASSERT_EQ(r.has_value(), c.ok) << (r ? "" : r.error().display());
  if (c.ok) {
    EXPECT_EQ(*r, (Rect{c.raw[0], c.raw[1], c.raw[2], c.raw[3]}));
  }
}

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Cases, ProtocolRect,
    ::testing::Values(RectCase{"plain", {820, 120, 1180, 276}, true},
                      RectCase{"negative_origin", {-300, -20, 60, 136}, true},
                      RectCase{"nan", {nan, 0, 10, 10}, false},
                      RectCase{"infinite", {0, 0, inf, 10}, false},
                      RectCase{"inverted", {10, 0, 0, 10}, false},
                      RectCase{"zero_height", {0, 5, 10, 5}, false},
                      RectCase{"huge", {0, 0, 1e12, 10}, false}),
    [](const auto& info) { return info.param.name; });

}  // namespace
