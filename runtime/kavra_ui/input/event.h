#pragma once
// The toolkit's input events, as the window delivers them to the application.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace kavra_ui::input {

enum class NamedKey : std::uint8_t {
  Enter,
  Escape,
  Tab,
  Backspace,
  Delete,
  Home,
  End,
  PageUp,
  PageDown,
  ArrowLeft,
  ArrowRight,
  ArrowUp,
  ArrowDown,
  Space,
};

struct Modifiers {
  bool shift = false;
  bool control = false;
  bool alt = false;
  bool super = false;

  bool operator==(const Modifiers&) const = default;
};

// A key: a named key, or the character it produces ("a", "/", "+").
struct Key {
  std::optional<NamedKey> named;
  std::string character;
  bool pressed = true;
  bool repeat = false;
};

// Text committed by the keyboard layout or an input method.
struct Text {
  std::string text;
};

// In physical pixels; divide by the scale for logical pixels.
struct PointerMove {
  double x = 0;
  double y = 0;
};

struct PointerButton {
  std::uint8_t button = 0;  // 0 is the primary button
  bool pressed = true;
};

enum class WheelUnit : std::uint8_t { Lines, Pixels };

struct Wheel {
  double dx = 0;
  double dy = 0;
  WheelUnit unit = WheelUnit::Lines;

  static constexpr double pixels_per_line = 40.0;
  double lines_x() const { return unit == WheelUnit::Lines ? dx : dx / pixels_per_line; }
  double lines_y() const { return unit == WheelUnit::Lines ? dy : dy / pixels_per_line; }
};

using Event = std::variant<Key, Text, PointerMove, PointerButton, Wheel>;

// What comes with every event: the modifier state, whether the window has keyboard focus
// (widgets draw their focus look only then), the scale from physical to logical pixels, the
// flag the application sets when it used the event, and the one it sets when a key press ran
// a shortcut (the text the same keystroke types is then not delivered).
struct EventContext {
  Modifiers modifiers;
  bool window_focused = true;
  double scale = 1.0;
  bool handled = false;
  bool shortcut = false;
};

}  // namespace kavra_ui::input
