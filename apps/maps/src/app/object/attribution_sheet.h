#pragma once
// The modal sheet with the data credits or the licences.

#include <cstdint>
#include <memory>

#include "kavra_ui/widget/text.h"

namespace maps::app {

struct AttributionSheet {
  kavra_ui::widget::Text view;
  std::shared_ptr<bool> close_request;
  std::uint8_t page = 2;  // 0 attribution, 1 licences, 2 closed

  bool is_open() const { return page != 2; }
};

kavra_ui::widget::Text attribution_view(std::uint8_t page, const std::shared_ptr<bool>& close_request);
AttributionSheet new_attribution_sheet();
void open_attribution_sheet(AttributionSheet& sheet, std::uint8_t page);
// Closes the sheet once its view asked for it (its close control, Escape or its button).
void follow_close_request(AttributionSheet& sheet);

}  // namespace maps::app
