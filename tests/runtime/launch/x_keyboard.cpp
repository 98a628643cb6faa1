/*
 * Injects key events through the X test extension. The constructor opens the display, checks for
 * the extension and collects every keycode that has no symbol in any column as a spare. type
 * decodes the UTF-8 text and binds each code point it has not seen before to a spare keycode. It
 * syncs once, then presses the keys in order. key presses an existing key by its symbol name, and
 * the destructor clears every binding that type made.
 */
#include "x_keyboard.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <thread>

namespace probe_test {

namespace {

// The code points of a UTF-8 text; none at all when it is malformed.
std::vector<char32_t> code_points(std::string_view text) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // The lead byte's high bits give the length: 0xxxxxxx 1, 110xxxxx 2, 1110xxxx 3, 11110xxx 4; a
    // continuation byte or any other lead gives 0.
    const int length = lead < 0x80 ? 1 : lead >> 5 == 0x6 ? 2 : lead >> 4 == 0xe ? 3 : lead >> 3 == 0x1e ? 4 : 0;
    if (length == 0 || i + length > text.size()) return {};
    // The lead keeps 7 − length payload bits: "é" is 0xC3 0xA9, so 0xC3 & 0x1f = 3, then 3 << 6 |
    // 0x29 = 0xE9.
    char32_t cp = length == 1 ? lead : lead & (0x7f >> length);
    for (int k = 1; k < length; ++k) cp = cp << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3f);
    out.push_back(cp);
    i += length;
  }
  return out;
}

// Latin-1 keysyms are the code points themselves; the rest of Unicode sits at 0x1000000.
KeySym keysym_of(char32_t cp) { return cp < 0x100 ? cp : 0x1000000 | cp; }

}  // namespace

XKeyboard::XKeyboard(const std::string& display) {
  display_ = XOpenDisplay(display.c_str());
  int event = 0, error = 0, major = 0, minor = 0;
  if (!display_ || !XTestQueryExtension(display_, &event, &error, &major, &minor)) return;
  int min = 0, max = 0, per = 0;
  XDisplayKeycodes(display_, &min, &max);
  // The map holds per symbols for each keycode from min to max, one row after another.
  KeySym* map = XGetKeyboardMapping(display_, static_cast<KeyCode>(min), max - min + 1, &per);
  if (!map) return;
  for (int code = min; code <= max; ++code) {
    bool free = true;
    for (int k = 0; k < per; ++k) free = free && map[(code - min) * per + k] == NoSymbol;
    if (free) spare_.push_back(static_cast<unsigned>(code));
  }
  XFree(map);
}

XKeyboard::~XKeyboard() {
  if (!display_) return;
  for (const auto& [cp, code] : bound_) {
    KeySym none[2] = {NoSymbol, NoSymbol};
    XChangeKeyboardMapping(display_, static_cast<int>(code), 2, none, 1);
  }
  XCloseDisplay(display_);
}

bool XKeyboard::press(unsigned keycode) {
  XTestFakeKeyEvent(display_, keycode, True, CurrentTime);
  XTestFakeKeyEvent(display_, keycode, False, CurrentTime);
  XSync(display_, False);
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return true;
}

bool XKeyboard::type(std::string_view text) {
  if (!display_) return false;
  const auto cps = code_points(text);
  if (cps.empty() && !text.empty()) return false;
  for (const char32_t cp : cps) {
    // A repeated character reuses its keycode, so "aa" takes a single spare.
    if (bound_.contains(cp)) continue;
    if (spare_.empty()) return false;
    const unsigned code = spare_.back();
    spare_.pop_back();
    // The same symbol with and without Shift, so no modifier is ever needed.
    KeySym both[2] = {keysym_of(cp), keysym_of(cp)};
    XChangeKeyboardMapping(display_, static_cast<int>(code), 2, both, 1);
    bound_[cp] = code;
  }
  // The new mappings reach the server before any key is pressed.
  XSync(display_, False);
  for (const char32_t cp : cps) press(bound_[cp]);
  return true;
}

bool XKeyboard::key(const char* name) {
  if (!display_) return false;
  const KeyCode code = XKeysymToKeycode(display_, XStringToKeysym(name));
  // A name with no keycode in the current map gives 0, and nothing is pressed.
  return code != 0 && press(code);
}

}  // namespace probe_test
