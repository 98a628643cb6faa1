/*
 * Adapts SDL's clipboard to widget::Clipboard: each sdl_clipboard call makes a new SdlClipboard,
 * and its reads copy SDL's text into a std::string before freeing SDL's buffer.
 */
#include "kavra_ui/window/sdl_clipboard.h"

#include <SDL.h>

namespace kavra_ui::window {

namespace {

class SdlClipboard final : public widget::Clipboard {
 public:
  std::optional<std::string> text() override {
    // No video subsystem and no clipboard text both answer none, so callers cannot tell them
    // apart.
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0 || SDL_HasClipboardText() != SDL_TRUE) return std::nullopt;
    char* raw = SDL_GetClipboardText();
    if (raw == nullptr) return std::nullopt;
    std::string out(raw);
    SDL_free(raw);
    return out;
  }
  void set_text(const std::string& text) override {
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return;
    SDL_SetClipboardText(text.c_str());
  }
};

}  // namespace

std::shared_ptr<widget::Clipboard> sdl_clipboard() { return std::make_shared<SdlClipboard>(); }

}  // namespace kavra_ui::window
