/*
 * Gives the widgets the system clipboard through SDL, as one instance shared by every caller.
 */
#include "kavra_ui/widget/clipboard.h"

#include <SDL.h>

namespace kavra_ui::widget {

namespace {

class SdlClipboard final : public Clipboard {
 public:
  std::optional<std::string> text() override {
    // Before SDL's video subsystem is initialised, reading yields none and writing does nothing.
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0 || SDL_HasClipboardText() != SDL_TRUE) return std::nullopt;
    char* raw = SDL_GetClipboardText();
    if (raw == nullptr) return std::nullopt;
    // SDL's buffer is copied into the string and then freed with SDL_free.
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

std::shared_ptr<Clipboard> system_clipboard() {
  static const auto clipboard = std::make_shared<SdlClipboard>();
  return clipboard;
}

}  // namespace kavra_ui::widget
