/*
 * Times and paints hover tooltips: the host steps between idle, waiting, showing and dismissed on
 * the caller's pointer requests, ticks and dismissals, and only the showing state yields text and
 * an anchor.
 */
#include "kavra_ui/widget/tooltip.h"

#include <algorithm>

#include "kavra_ui/surface/surface.h"
#include "kavra_ui/text/text_metrics.h"

namespace kavra_ui::widget::tooltip {

// An equal request returns early, which keeps a dismissed tooltip hidden while the pointer stays
// on the same target; any other request restarts the wait, or goes idle when it is none.
bool TooltipHost::on_pointer(std::optional<TooltipRequest> request, Instant now) {
  if (request == request_) return false;
  request_ = std::move(request);
  state_ = request_ ? State::Waiting : State::Idle;
  since_ = now;
  return true;
}

bool TooltipHost::tick(Instant now) {
  // The wait is inclusive: with the 500 ms delay, a tick exactly 500 ms after since_ already shows
  // the tooltip.
  if (state_ != State::Waiting || now - since_ < delay) return false;
  state_ = State::Showing;
  return true;
}

void TooltipHost::dismiss() {
  if (request_) state_ = State::Dismissed;
}

std::optional<std::string> TooltipHost::text() const {
  if (state_ != State::Showing) return std::nullopt;
  return request_->text;
}

std::optional<scene::Rect> TooltipHost::anchor() const {
  if (state_ != State::Showing) return std::nullopt;
  return request_->anchor;
}

void draw_hover_tooltip(scene::Scene& scene, const scene::Affine& transform, text::TextRenderer& renderer,
                        const theme::Theme& theme, std::string_view text, scene::Rect anchor, scene::Rect bounds) {
  constexpr float size = 12.0f;
  constexpr double pad_x = 8.0;
  constexpr double pad_y = 5.0;
  constexpr double gap = 6.0;
  const double w = renderer.measure(text, size).width + 2.0 * pad_x;
  const double h = text_metrics::line_height_px(size, renderer.text_scale()) + 2.0 * pad_y;
  double x0 = (anchor.x0 + anchor.x1) * 0.5 - w * 0.5;
  // The right limit is applied first, so a card wider than bounds keeps its left edge gap pixels
  // inside; e.g. an anchor centred at 100 with w 80 gives x0 60.
  x0 = std::max(std::min(x0, bounds.x1 - w - gap), bounds.x0 + gap);
  double y0 = anchor.y1 + gap;
  if (y0 + h > bounds.y1 && anchor.y0 - gap - h >= bounds.y0) y0 = anchor.y0 - gap - h;
  const scene::Rect card{x0, y0, x0 + w, y0 + h};
  surface::card(scene, transform, card, theme, 6.0);
  renderer.draw_text(scene, transform.pre_translate(x0 + pad_x, y0 + pad_y), text, size, theme.ink);
}

}  // namespace kavra_ui::widget::tooltip
