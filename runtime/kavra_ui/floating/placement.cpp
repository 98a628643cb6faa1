/*
 * Runs the placement state machine of a floating surface and the scale animation of its hand-offs
 * between the window and the desktop. begin_drag records the current rectangle and the pointer's
 * grab offset. update_drag and drag_to_rect then move the drag rectangle, and end_drag settles
 * into the state the drag came from, which update_drag may have turned to detached. Detaching,
 * whether by detach_to_desktop or by dragging an attached surface out of the viewport, and
 * reattach_to_app each restart the hand-off clock. progress and presentation_transform turn that
 * clock into a scale.
 */
#include "kavra_ui/floating/placement.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace kavra_ui::floating {

namespace {

scene::Rect sized_at(scene::Point origin, scene::Point size) {
  return {origin.x, origin.y, origin.x + size.x, origin.y + size.y};
}

// The rectangle moved (not resized) so that it lies inside `bounds` where it can.
scene::Rect keep_inside(scene::Rect r, scene::Rect bounds) {
  // A bounds rectangle with no area leaves the rectangle where it is.
  if (bounds.width() <= 0.0 || bounds.height() <= 0.0) return r;
  // The upper clamp bound is raised to bounds.x0 when the rectangle is wider than the bounds,
  // which keeps the clamp valid and aligns the left edges. For example, width 500 at x0 = 50
  // inside bounds 0..400 moves to x0 = 0.
  const double dx = std::clamp(r.x0, bounds.x0, std::max(bounds.x0, bounds.x1 - r.width())) - r.x0;
  const double dy = std::clamp(r.y0, bounds.y0, std::max(bounds.y0, bounds.y1 - r.height())) - r.y0;
  return {r.x0 + dx, r.y0 + dy, r.x1 + dx, r.y1 + dy};
}

// The test is half-open, so points on the right or bottom edge count as outside.
bool inside(scene::Rect r, scene::Point p) { return p.x >= r.x0 && p.x < r.x1 && p.y >= r.y0 && p.y < r.y1; }

}  // namespace

void FloatingPlacement::set_card_size(double width, double height) {
  // Non-finite or non-positive sizes are ignored, and the previous size stays.
  if (std::isfinite(width) && std::isfinite(height) && width > 0.0 && height > 0.0) size_ = {width, height};
}

void FloatingPlacement::detach_to_desktop(scene::Rect rect, Instant now) {
  state_ = PlacementState::Detached;
  in_use_ = true;
  detached_ = rect;
  handoff_ = Handoff::Detaching;
  handoff_start_ = now;
}

scene::Rect FloatingPlacement::rect(scene::Rect viewport, scene::Rect surface_rect) const {
  switch (state_) {
    case PlacementState::Attached:
      // The card's top-right corner sits attached_inset in from the viewport's top-right. With a
      // viewport spanning 0..1000 and the default width 360, x0 is 624.
      return sized_at({viewport.x1 - attached_inset - size_.x, viewport.y0 + attached_inset}, size_);
    case PlacementState::Detached: return keep_inside(detached_, surface_rect);
    case PlacementState::Dragging: return keep_inside(drag_rect_, surface_rect);
  }
  // This is reached only if state_ holds a value outside the three enumerators.
  return detached_;
}

void FloatingPlacement::begin_drag(scene::Rect viewport, scene::Rect surface_rect, scene::Point pointer) {
  // A repeated begin_drag is ignored so the grab offset and the origin state are not overwritten.
  if (state_ == PlacementState::Dragging) return;
  const auto current = rect(viewport, surface_rect);
  drag_from_ = state_;
  drag_rect_ = current;
  grab_ = {pointer.x - current.x0, pointer.y - current.y0};
  // update_drag tests the pointer against this copy and ignores the rectangles passed to it.
  drag_viewport_ = viewport;
  state_ = PlacementState::Dragging;
}

bool FloatingPlacement::update_drag(scene::Rect, scene::Point pointer, scene::Rect) {
  if (state_ != PlacementState::Dragging) return false;
  // The moved rectangle takes the card size, not the size of the rectangle at drag start.
  drag_rect_ = sized_at({pointer.x - grab_.x, pointer.y - grab_.y}, size_);
  const bool leaves_window = !inside(drag_viewport_, pointer);
  // drag_from_ flips to Detached here, so this answers true at most once per drag, and end_drag
  // then leaves the surface detached.
  if (drag_from_ == PlacementState::Attached && leaves_window) {
    drag_from_ = PlacementState::Detached;
    in_use_ = true;
    handoff_ = Handoff::Detaching;
    handoff_start_ = std::chrono::steady_clock::now();
    return true;
  }
  if (drag_from_ == PlacementState::Detached) {
    // A detached surface dragged back over the window previews its return.
    const Handoff want = leaves_window ? Handoff::None : Handoff::Returning;
    // A pointer outside the window does not cancel a running Detaching animation. Any other change
    // between None and Returning restarts the clock.
    if (want != handoff_ && !(want == Handoff::None && handoff_ == Handoff::Detaching)) {
      handoff_ = want;
      handoff_start_ = std::chrono::steady_clock::now();
    }
  }
  return false;
}

void FloatingPlacement::drag_to_rect(scene::Rect rect) {
  if (state_ == PlacementState::Dragging) drag_rect_ = rect;
}

void FloatingPlacement::end_drag(scene::Rect surface_rect) {
  if (state_ != PlacementState::Dragging) return;
  if (drag_from_ == PlacementState::Attached) {
    // A drag that started attached and never left the viewport snaps back to the corner, and
    // drag_rect_ is discarded.
    state_ = PlacementState::Attached;
    return;
  }
  // The dropped rectangle is stored already clamped.
  detached_ = keep_inside(drag_rect_, surface_rect);
  state_ = PlacementState::Detached;
  if (handoff_ == Handoff::Returning) handoff_ = Handoff::None;
}

void FloatingPlacement::reattach_to_app(double card_width, double card_height, Instant now) {
  set_card_size(card_width, card_height);
  state_ = PlacementState::Attached;
  handoff_ = Handoff::Returning;
  handoff_start_ = now;
}

void FloatingPlacement::confirm_app_adoption() {
  // The confirmation counts only once the surface is attached; in any other state it is ignored.
  if (state_ == PlacementState::Attached) in_use_ = false;
}

double FloatingPlacement::progress(Instant now) const {
  // A pinned value overrides the clock and freezes the animation.
  if (pinned_) return *pinned_;
  if (handoff_ == Handoff::None) return 1.0;
  const auto elapsed = std::chrono::duration<double, std::milli>(now - handoff_start_).count();
  // For example, 120 ms elapsed of 240 gives 0.5. A start time in the future clamps to 0.
  return std::clamp(elapsed / static_cast<double>(handoff_duration.count()), 0.0, 1.0);
}

bool FloatingPlacement::is_handoff_animating(Instant now) const {
  // A pinned hand-off never reports as animating, even partway through its course.
  return handoff_ != Handoff::None && !pinned_ && progress(now) < 1.0;
}

scene::Affine FloatingPlacement::presentation_transform(scene::Rect card, Instant now) const {
  const double p = progress(now);
  // This is a cubic ease-out; p = 0.5 gives 0.875.
  const double eased = 1.0 - (1.0 - p) * (1.0 - p) * (1.0 - p);
  double s = 1.0;
  if (handoff_ == Handoff::Detaching) s = 0.92 + 0.08 * eased;
  // While attached, the return dips and comes back to 1. The factor eased * (1 - eased) peaks at
  // 0.25, so the smallest scale is 0.97. Otherwise the scale shrinks steadily to 0.88.
  if (handoff_ == Handoff::Returning) s = 1.0 - 0.12 * eased * (state_ == PlacementState::Attached ? 1.0 - eased : 1.0);
  const double cx = (card.x0 + card.x1) / 2.0, cy = (card.y0 + card.y1) / 2.0;
  return scene::Affine::translate(cx, cy) * scene::Affine::scale(s) * scene::Affine::translate(-cx, -cy);
}

void FloatingPlacement::pin_handoff_for_visual_review(unsigned permille) {
  // Values above 1000 are capped, so the pinned progress stays within 0 to 1.
  pinned_ = std::min(permille, 1000u) / 1000.0;
}

}  // namespace kavra_ui::floating

namespace kavra_ui::floating_surface {

std::expected<scene::Rect, ProtocolError> protocol_rect(const std::array<double, 4>& raw) {
  constexpr double limit = 1.0e6;
  for (const double v : raw) {
    if (!std::isfinite(v)) return std::unexpected(ProtocolError{"surface rectangle has a non-finite coordinate"});
    if (std::abs(v) > limit)
      return std::unexpected(ProtocolError{fmt::format("surface rectangle coordinate {} is out of range", v)});
  }
  const scene::Rect r{raw[0], raw[1], raw[2], raw[3]};
  // A zero width or height counts as empty, so a rectangle with x1 equal to x0 is refused.
  if (r.x1 <= r.x0 || r.y1 <= r.y0) {
    return std::unexpected(
        ProtocolError{fmt::format("surface rectangle {}x{} is empty or inverted", r.width(), r.height())});
  }
  return r;
}

}  // namespace kavra_ui::floating_surface
