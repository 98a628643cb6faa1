#pragma once
// The pixels of a virtual display as its X server has them, for tests that look at what the
// application shows.

#include <ostream>
#include <string>
#include <vector>

// After the test framework: X's headers define names such as None as macros.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace desktop_test {

struct Extents {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Extents&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Extents& e) {
  return out << e.width << "x" << e.height << "+" << e.x << "+" << e.y;
}

class Screen {
 public:
  explicit Screen(const std::string& name) : display_(XOpenDisplay(name.c_str())) {}
  ~Screen() {
    if (display_) XCloseDisplay(display_);
  }
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  // Row by row, 0xRRGGBB on the 24-bit screens of the tests; empty when the area cannot be read.
  std::vector<unsigned long> pixels(Extents area) const {
    std::vector<unsigned long> out;
    if (!display_) return out;
    XImage* image = XGetImage(display_, DefaultRootWindow(display_), area.x, area.y, static_cast<unsigned>(area.width),
                              static_cast<unsigned>(area.height), AllPlanes, ZPixmap);
    if (!image) return out;
    for (int y = 0; y < area.height; ++y) {
      for (int x = 0; x < area.width; ++x) out.push_back(XGetPixel(image, x, y));
    }
    XDestroyImage(image);
    return out;
  }

  // The whole screen.
  std::vector<unsigned long> pixels() const {
    if (!display_) return {};
    const int screen = DefaultScreen(display_);
    return pixels({0, 0, DisplayWidth(display_, screen), DisplayHeight(display_, screen)});
  }

 private:
  Display* display_;
};

}  // namespace desktop_test
