#pragma once
// One key press reaches the window as a key event followed by the text it types. When the key
// press ran a shortcut, that text is not typing: the filter keeps it from the application.

#include "kavra_ui/input/event.h"

namespace kavra_ui::input {

class ShortcutTextFilter {
 public:
  // Whether `event` goes on to the application: not the text right after a shortcut's key press.
  bool admits(const Event& event);
  // Called with each admitted event once the application has seen it.
  void seen(const Event& event, const EventContext& ctx);

 private:
  bool drop_next_text_ = false;
};

}  // namespace kavra_ui::input
