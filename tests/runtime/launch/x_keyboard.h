#pragma once
// Real key events through the X server's test extension. Every character to type gets a
// spare keycode of its own, bound once before the keys are pressed and unbound when the
// keyboard goes: the binding never changes while the application reads the keys.

#include <map>
#include <string>
#include <string_view>
#include <vector>

typedef struct _XDisplay Display;

namespace probe_test {

class XKeyboard {
 public:
  explicit XKeyboard(const std::string& display);
  ~XKeyboard();
  XKeyboard(const XKeyboard&) = delete;
  XKeyboard& operator=(const XKeyboard&) = delete;

  // Presses and releases the key of every character of the UTF-8 text; false when the
  // display, the extension or the spare keycodes are missing.
  bool type(std::string_view text);
  // Presses and releases a key of the keymap by its name ("Return", "BackSpace").
  bool key(const char* name);

 private:
  bool press(unsigned keycode);

  Display* display_ = nullptr;
  std::vector<unsigned> spare_;
  std::map<char32_t, unsigned> bound_;
};

}  // namespace probe_test
