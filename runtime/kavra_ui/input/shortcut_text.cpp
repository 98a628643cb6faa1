#include "kavra_ui/input/shortcut_text.h"

#include <utility>

namespace kavra_ui::input {

bool ShortcutTextFilter::admits(const Event& event) {
  // Only the event that directly follows the key press belongs to its keystroke.
  const bool drop = std::exchange(drop_next_text_, false);
  return !(drop && std::holds_alternative<Text>(event));
}

void ShortcutTextFilter::seen(const Event& event, const EventContext& ctx) {
  const auto* key = std::get_if<Key>(&event);
  drop_next_text_ = key != nullptr && key->pressed && ctx.shortcut;
}

}  // namespace kavra_ui::input
