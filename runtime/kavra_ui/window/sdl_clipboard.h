#pragma once
// The desktop clipboard through SDL, for `widget::install_desktop_clipboard`.

#include <memory>

#include "kavra_ui/widget/clipboard.h"

namespace kavra_ui::window {

// Reads as empty while no SDL video subsystem is running.
std::shared_ptr<widget::Clipboard> sdl_clipboard();

}  // namespace kavra_ui::window
