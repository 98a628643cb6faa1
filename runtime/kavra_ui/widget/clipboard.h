#pragma once
// The clipboard text fields copy to and paste from: the desktop's (installed by the window) or an
// in-memory one for tests and headless runs.

#include <memory>
#include <optional>
#include <string>

namespace kavra_ui::widget {

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // None when the clipboard holds no text or cannot be read.
  virtual std::optional<std::string> text() = 0;
  virtual void set_text(const std::string& text) = 0;
};

class MemoryClipboard final : public Clipboard {
 public:
  std::optional<std::string> text() override { return text_; }
  void set_text(const std::string& text) override { text_ = text; }

 private:
  std::optional<std::string> text_;
};

// The desktop clipboard; reads as empty while no window has installed it.
std::shared_ptr<Clipboard> system_clipboard();
// The window's: the desktop's clipboard behind `system_clipboard` from now on.
void install_desktop_clipboard(std::shared_ptr<Clipboard> clipboard);

}  // namespace kavra_ui::widget
