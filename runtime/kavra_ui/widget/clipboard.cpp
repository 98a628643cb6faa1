#include "kavra_ui/widget/clipboard.h"

namespace kavra_ui::widget {

namespace {

// Set once, by the window on the user-interface thread, the only thread that uses it.
std::shared_ptr<Clipboard>& desktop() {
  static std::shared_ptr<Clipboard> clipboard;
  return clipboard;
}

// Forwards to the desktop's clipboard at each use: fields made before the window opened
// copy and paste through it too.
class SystemClipboard final : public Clipboard {
 public:
  std::optional<std::string> text() override { return desktop() ? desktop()->text() : std::nullopt; }
  void set_text(const std::string& text) override {
    if (desktop()) desktop()->set_text(text);
  }
};

}  // namespace

std::shared_ptr<Clipboard> system_clipboard() {
  static const auto clipboard = std::make_shared<SystemClipboard>();
  return clipboard;
}

void install_desktop_clipboard(std::shared_ptr<Clipboard> clipboard) { desktop() = std::move(clipboard); }

}  // namespace kavra_ui::widget
