#pragma once
// The pieces of the window benchmarks: a virtual display and a private bus with the running
// application under them, and the figures read from outside it (when its window maps and
// shows a frame, its resident memory and processor time).

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gio/gio.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "support/child_process.h"
#include "support/png_encode.h"
#include "support/private_bus.h"
#include "support/temp_dir.h"

namespace bench_window {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The figures of one run; none where the run did not get that far.
using Figures = std::map<std::string, double>;

inline std::optional<unsigned long> window_pid(Display* display, Window window) {
  const Atom pid_atom = XInternAtom(display, "_NET_WM_PID", True);
  if (pid_atom == None) return std::nullopt;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::optional<unsigned long> pid;
  if (XGetWindowProperty(display, window, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
          Success &&
      data && count == 1 && format == 32) {
    pid = *reinterpret_cast<unsigned long*>(data);
  }
  if (data) XFree(data);
  return pid;
}

// The viewable top-level window of the process, if it has one yet.
inline std::optional<Window> viewable_window_of(Display* display, pid_t pid) {
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return std::nullopt;
  std::optional<Window> found;
  for (unsigned i = 0; i < count && !found; ++i) {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable &&
        window_pid(display, children[i]) == static_cast<unsigned long>(pid)) {
      found = children[i];
    }
  }
  if (children) XFree(children);
  return found;
}

// The root is black, and a window shows the root until it is painted: any pixel that is not
// black is the application's. Read from the screen, whatever visual the window has.
inline bool shows_a_frame(Display* display, Window window) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes)) return false;
  const Window root = DefaultRootWindow(display);
  int x = 0, y = 0;
  Window child = 0;
  if (!XTranslateCoordinates(display, window, root, 0, 0, &x, &y, &child)) return false;
  for (const auto& [fx, fy] : {std::pair{0.5, 0.5}, {0.25, 0.25}, {0.75, 0.75}, {0.1, 0.9}, {0.9, 0.1}}) {
    XImage* image = XGetImage(display, root, x + static_cast<int>(attributes.width * fx),
                              y + static_cast<int>(attributes.height * fy), 1, 1, AllPlanes, ZPixmap);
    if (!image) continue;
    const unsigned long pixel = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    if ((pixel & 0xffffff) != 0) return true;
  }
  return false;
}

inline double resident_mb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmRSS:")) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0.0;
}

// Share of one core over `span`, from the process's own processor time.
inline double cpu_percent(const support::ChildProcess& child, std::chrono::milliseconds span) {
  const long before = child.cpu_ticks();
  const auto start = Clock::now();
  std::this_thread::sleep_for(span);
  const long ticks = child.cpu_ticks() - before;
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return 100.0 * static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK)) / seconds;
}

// Windows come and go while they are looked at: an error about one that has just gone is
// no reason to stop (Xlib's own handler ends the process).
inline int ignore_x_error(Display*, XErrorEvent*) { return 0; }

class Session {
 public:
  Session() : display_(XOpenDisplay(screen_.name().c_str())) {
    if (!display_) throw std::runtime_error("cannot open the virtual display");
    XSetErrorHandler(ignore_x_error);
    const Window root = DefaultRootWindow(display_);
    XSetWindowBackground(display_, root, BlackPixel(display_, DefaultScreen(display_)));
    XClearWindow(display_, root);
    XSync(display_, False);
  }
  ~Session() {
    if (connection_) g_object_unref(connection_);
    XCloseDisplay(display_);
  }

  // Started with the session's own data directory, or with `data_home`.
  support::ChildProcess start(const std::string& program, const std::vector<std::string>& flags,
                              const std::optional<std::filesystem::path>& data_home = std::nullopt) {
    return support::ChildProcess(program, flags,
                                 {{"DISPLAY", screen_.name()},
                                  {"WAYLAND_DISPLAY", ""},
                                  {"SDL_VIDEODRIVER", "x11"},
                                  {"DBUS_SESSION_BUS_ADDRESS", bus_.address()},
                                  {"XDG_DATA_HOME", data_home.value_or(dir_ / "data").string()},
                                  {"XDG_CACHE_HOME", (dir_ / "cache").string()}},
                                 dir_.path());
  }

  const std::string& bus_address() const { return bus_.address(); }
  const std::filesystem::path& dir() const { return dir_.path(); }

  // Seconds from `since` until the window is viewable and until it shows its first frame, each
  // none when it does not within `limit`.
  std::pair<std::optional<double>, std::optional<double>> wait_for_window(const support::ChildProcess& child,
                                                                          Clock::time_point since,
                                                                          std::chrono::seconds limit = 10s) {
    const auto deadline = since + limit;
    std::optional<Window> window;
    std::optional<double> mapped, painted;
    auto seconds = [since] { return std::chrono::duration<double>(Clock::now() - since).count(); };
    while (Clock::now() < deadline && !painted) {
      if (!window && (window = viewable_window_of(display_, child.pid()))) mapped = seconds();
      if (window && shows_a_frame(display_, *window)) painted = seconds();
      std::this_thread::sleep_for(1ms);
    }
    return {mapped, painted};
  }

  // The process's window as it shows on the screen, as 8-bit RGB rows; none without a window.
  std::optional<kavra_test::PngSpec> grab_window(const support::ChildProcess& child) {
    const auto window = viewable_window_of(display_, child.pid());
    XWindowAttributes attributes;
    if (!window || !XGetWindowAttributes(display_, *window, &attributes)) return std::nullopt;
    XImage* image = XGetImage(display_, *window, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (!image) return std::nullopt;
    kavra_test::PngSpec png;
    png.width = static_cast<std::uint32_t>(attributes.width);
    png.height = static_cast<std::uint32_t>(attributes.height);
    png.rows.reserve(png.width * png.height * 3);
    for (int y = 0; y < attributes.height; ++y) {
      for (int x = 0; x < attributes.width; ++x) {
        const unsigned long pixel = XGetPixel(image, x, y);
        png.rows.insert(png.rows.end(), {static_cast<std::uint8_t>(pixel >> 16), static_cast<std::uint8_t>(pixel >> 8),
                                         static_cast<std::uint8_t>(pixel)});
      }
    }
    XDestroyImage(image);
    return png;
  }

  // One call to the application, answered or failed within `timeout`; false when it failed.
  bool call(const char* interface, const char* method, GVariant* parameters, std::chrono::milliseconds timeout = 5s,
            bool quiet = false) {
    if (!connection_) connection_ = kavra_test::connect_to_bus(bus_.address(), "bench_window");
    GError* error = nullptr;
    GVariant* reply =
        g_dbus_connection_call_sync(connection_, "so.kavra.maps", "/so/kavra/maps", interface, method, parameters,
                                    nullptr, G_DBUS_CALL_FLAGS_NONE, static_cast<int>(timeout.count()), nullptr, &error);
    if (reply) g_variant_unref(reply);
    if (!error) return true;
    if (!quiet) fmt::print(stderr, "{} failed: {}\n", method, error->message);
    g_error_free(error);
    return false;
  }

  void activate(const char* action) {
    (void)call("org.freedesktop.Application", "ActivateAction",
               g_variant_new("(s@av@a{sv})", action, g_variant_new_array(G_VARIANT_TYPE_VARIANT, nullptr, 0),
                             g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0)));
  }

 private:
  support::VirtualDisplay screen_;
  kavra_test::PrivateBus bus_;
  support::TempDir dir_{"kavra-bench-window"};
  Display* display_;
  GDBusConnection* connection_ = nullptr;
};

inline double median(std::vector<double> values) {
  std::ranges::sort(values);
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace bench_window
