#include "kavra_ui/widget/tooltip.h"

namespace kavra_ui::widget::tooltip {

bool TooltipHost::on_pointer(std::optional<TooltipRequest> request, Instant now) {
  if (request == request_) return false;
  request_ = std::move(request);
  state_ = request_ ? State::Waiting : State::Idle;
  since_ = now;
  return true;
}

bool TooltipHost::tick(Instant now) {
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

}  // namespace kavra_ui::widget::tooltip
