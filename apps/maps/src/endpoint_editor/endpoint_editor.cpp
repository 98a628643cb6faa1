#include "endpoint_editor/endpoint_editor.h"

namespace maps {

kavra_ui::widget::TextInput new_text_field(std::string placeholder) {
  auto input = kavra_ui::widget::TextInput::local().with_kind(2);
  input.single_line = true;
  input.text_size = 13.0f;
  input.submit_on_enter = true;
  input.set_placeholder(std::move(placeholder));
  return input;
}

EndpointEditor new_endpoint_editor() {
  return EndpointEditor{.origin_input = new_text_field("Choose starting point"),
                        .destination_input = new_text_field("Choose destination"),
                        .origin_rect = std::nullopt,
                        .destination_rect = std::nullopt,
                        .origin_text = {},
                        .destination_text = {},
                        .origin_suggestions = {},
                        .destination_suggestions = {},
                        .hits = {},
                        .deadline = std::nullopt,
                        .active = EndpointField::None};
}

}  // namespace maps
