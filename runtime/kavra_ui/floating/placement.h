#pragma once
// Where a floating surface lives: attached inside the application's window, detached on the
// desktop, or being dragged. Detaching and reattaching animate a short hand-off that
// `presentation_transform` applies to the surface's painting.

#include <chrono>
#include <expected>
#include <optional>
#include <string>

#include "kavra_ui/floating/protocol.h"
#include "kavra_ui/scene/geometry.h"

namespace kavra_ui::floating {

using Instant = std::chrono::steady_clock::time_point;

enum class PlacementState { Attached, Detached, Dragging };

class FloatingPlacement {
 public:
  static constexpr std::chrono::milliseconds handoff_duration{240};
  static constexpr double attached_inset = 16.0;

  PlacementState state() const { return state_; }
  bool is_attached() const { return state_ == PlacementState::Attached; }
  bool is_dragging() const { return state_ == PlacementState::Dragging; }
  // The surface is shown outside the window (detached, or dragged while detached), or its
  // return is not confirmed yet.
  bool is_in_use() const { return in_use_; }

  void set_card_size(double width, double height);
  scene::Point card_size() const { return size_; }

  // Detaches the surface onto the desktop at `rect`.
  void detach_to_desktop(scene::Rect rect, Instant now = std::chrono::steady_clock::now());
  // The surface's rectangle: attached in the window's top-right corner inside `viewport`;
  // detached or dragged where it was put, kept inside `surface_rect`.
  scene::Rect rect(scene::Rect viewport, scene::Rect surface_rect) const;

  // Starts dragging the surface by the point `pointer`.
  void begin_drag(scene::Rect viewport, scene::Rect surface_rect, scene::Point pointer);
  // Moves the drag; answers true once, when an attached surface is dragged out of the
  // viewport and so becomes detached (the host must be handed the surface).
  bool update_drag(scene::Rect grip_rect, scene::Point pointer, scene::Rect surface_rect);
  // A rectangle the host reports for the dragged surface (its own window moved).
  void drag_to_rect(scene::Rect rect);
  void end_drag(scene::Rect surface_rect);

  // The host hands the surface back: it is attached again, still in use until adopted.
  void reattach_to_app(double card_width, double card_height, Instant now = std::chrono::steady_clock::now());
  void confirm_app_adoption();

  bool is_handoff_animating(Instant now = std::chrono::steady_clock::now()) const;
  // The transform the surface is painted under while a hand-off animates: a scale about the
  // card's centre, identity when settled.
  scene::Affine presentation_transform(scene::Rect card, Instant now = std::chrono::steady_clock::now()) const;
  // Freezes the hand-off at `permille` thousandths of its course, for screenshots.
  void pin_handoff_for_visual_review(unsigned permille);

 private:
  enum class Handoff { None, Detaching, Returning };
  double progress(Instant now) const;

  PlacementState state_ = PlacementState::Attached;
  PlacementState drag_from_ = PlacementState::Attached;
  bool in_use_ = false;
  scene::Point size_{360.0, 156.0};
  scene::Rect detached_;
  scene::Rect drag_rect_;
  scene::Point grab_;
  scene::Rect drag_viewport_;
  Handoff handoff_ = Handoff::None;
  Instant handoff_start_{};
  std::optional<double> pinned_;
};

}  // namespace kavra_ui::floating

namespace kavra_ui::floating_surface {

struct ProtocolError {
  std::string message;
  std::string display() const { return message; }
};

// The rectangle an event carries, refused unless its four numbers are finite, within the
// coordinate range of any desktop, and span a positive width and height.
std::expected<scene::Rect, ProtocolError> protocol_rect(const std::array<double, 4>& raw);

}  // namespace kavra_ui::floating_surface
