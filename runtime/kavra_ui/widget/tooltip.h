#pragma once
// Hover tooltips: a request that stays the same for `delay` becomes shown; a changed request
// starts the wait again; a dismissed tooltip stays hidden until the pointer asks for another.
// The caller passes the clock's instants, so the delay is testable.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "kavra_ui/scene/geometry.h"
#include "kavra_ui/scene/scene.h"
#include "kavra_ui/text/text_renderer.h"
#include "kavra_ui/theme/theme.h"

namespace kavra_ui::widget::tooltip {

using Instant = std::chrono::steady_clock::time_point;

struct TooltipRequest {
  std::string text;
  scene::Rect anchor;

  bool operator==(const TooltipRequest&) const = default;
};

class TooltipHost {
 public:
  static constexpr std::chrono::milliseconds delay{500};

  // The tooltip the pointer asks for now (none over nothing). Answers whether the host's
  // state changed.
  bool on_pointer(std::optional<TooltipRequest> request, Instant now);
  // Shows a waiting tooltip whose delay has passed; answers whether it became shown.
  bool tick(Instant now);
  // Hides the tooltip (a key, wheel or press); the same request does not bring it back.
  void dismiss();

  bool is_showing() const { return state_ == State::Showing; }
  // A tooltip is held that is not shown yet.
  bool is_pending() const { return state_ == State::Waiting; }
  // When a pending tooltip is due to show; none when none is pending.
  std::optional<Instant> shows_at() const {
    return is_pending() ? std::optional<Instant>(since_ + delay) : std::nullopt;
  }
  std::optional<std::string> text() const;
  std::optional<scene::Rect> anchor() const;

 private:
  enum class State { Idle, Waiting, Showing, Dismissed };
  State state_ = State::Idle;
  std::optional<TooltipRequest> request_;
  Instant since_{};
};

// Paints a tooltip card with `text` under `anchor` (above it when there is no room below),
// centred on it and kept inside `bounds`.
void draw_hover_tooltip(scene::Scene& scene, const scene::Affine& transform, text::TextRenderer& renderer,
                        const theme::Theme& theme, std::string_view text, scene::Rect anchor, scene::Rect bounds);

}  // namespace kavra_ui::widget::tooltip

namespace kavra_ui::widget {
using tooltip::TooltipHost;
using tooltip::TooltipRequest;
}  // namespace kavra_ui::widget
