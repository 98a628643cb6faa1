// The running window under a virtual display: how soon it maps and shows its first frame,
// its resident memory and processor use after start-up, and its processor use while it
// waits in states that tick without changing what is on screen (the search dropdown open,
// an endpoint field focused, a location fix awaited).
//
//   bench_window [--rounds N] [PROGRAM ...]
//
// Without programs it measures the build's kavra-maps. Given several (an old and a new
// build), it runs them in turn in every round, so that the load of the machine falls on
// all alike, and prints the median of each figure per program.
// Targets: mapped <= 0.2 s, first frame <= 0.3 s, resident <= 80 MB after 5 s idle, idle
// processor zero, and under 5 % of one core in each waiting state.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gio/gio.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "support/child_process.h"
#include "support/private_bus.h"
#include "support/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kSettle = 2s;
constexpr auto kSample = 4s;
constexpr auto kIdle = 5s;

// A waiting state: the launch flags that build it, and whether the location action is
// activated once the window is up.
struct WaitingState {
  const char* name;
  std::vector<std::string> flags;
  bool locate = false;
};

const std::vector<WaitingState> kStates{
    {"map alone", {"--nav-closed"}},
    {"search dropdown open", {"--search"}},
    {"endpoint field focused", {"--edit-from"}},
    {"waiting for a location fix", {"--nav-closed"}, true},
};

// The figures of one run; none where the run did not get that far.
using Figures = std::map<std::string, double>;

std::optional<unsigned long> window_pid(Display* display, Window window) {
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
std::optional<Window> viewable_window_of(Display* display, pid_t pid) {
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
bool shows_a_frame(Display* display, Window window) {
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

double resident_mb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmRSS:")) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0.0;
}

// Share of one core over `span`, from the process's own processor time.
double cpu_percent(const support::ChildProcess& child, std::chrono::milliseconds span) {
  const long before = child.cpu_ticks();
  const auto start = Clock::now();
  std::this_thread::sleep_for(span);
  const long ticks = child.cpu_ticks() - before;
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return 100.0 * static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK)) / seconds;
}

// Windows come and go while they are looked at: an error about one that has just gone is
// no reason to stop (Xlib's own handler ends the process).
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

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
  ~Session() { XCloseDisplay(display_); }

  support::ChildProcess start(const std::string& program, const std::vector<std::string>& flags) {
    return support::ChildProcess(program, flags,
                                 {{"DISPLAY", screen_.name()},
                                  {"WAYLAND_DISPLAY", ""},
                                  {"SDL_VIDEODRIVER", "x11"},
                                  {"DBUS_SESSION_BUS_ADDRESS", bus_.address()},
                                  {"XDG_DATA_HOME", (dir_ / "data").string()},
                                  {"XDG_CACHE_HOME", (dir_ / "cache").string()}},
                                 dir_.path());
  }

  // Seconds from now until the window is viewable and until it shows its first frame.
  std::pair<std::optional<double>, std::optional<double>> wait_for_window(const support::ChildProcess& child,
                                                                          Clock::time_point since) {
    const auto deadline = since + 10s;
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

  void activate(const char* action) {
    GDBusConnection* connection = kavra_test::connect_to_bus(bus_.address(), "bench_window");
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        connection, "so.kavra.maps", "/so/kavra/maps", "org.freedesktop.Application", "ActivateAction",
        g_variant_new("(s@av@a{sv})", action, g_variant_new_array(G_VARIANT_TYPE_VARIANT, nullptr, 0),
                      g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0)),
        nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    if (reply) g_variant_unref(reply);
    if (error) {
      fmt::print(stderr, "ActivateAction {} failed: {}\n", action, error->message);
      g_error_free(error);
    }
    g_object_unref(connection);
  }

 private:
  support::VirtualDisplay screen_;
  kavra_test::PrivateBus bus_;
  support::TempDir dir_{"kavra-bench-window"};
  Display* display_;
};

Figures start_up(Session& session, const std::string& program) {
  Figures figures;
  const auto since = Clock::now();
  auto child = session.start(program, {});
  const auto [mapped, painted] = session.wait_for_window(child, since);
  if (mapped) figures["window mapped (s)"] = *mapped;
  if (painted) figures["first frame (s)"] = *painted;
  std::this_thread::sleep_until(since + kIdle);
  figures["resident after 5 s (MB)"] = resident_mb(child.pid());
  figures["idle CPU (% of a core)"] = cpu_percent(child, kSample);
  return figures;
}

Figures waiting(Session& session, const std::string& program) {
  Figures figures;
  for (const auto& state : kStates) {
    auto child = session.start(program, state.flags);
    const auto [mapped, painted] = session.wait_for_window(child, Clock::now());
    if (!mapped) continue;
    if (state.locate) session.activate("maps.locate");
    std::this_thread::sleep_for(kSettle);
    figures[fmt::format("CPU, {} (%)", state.name)] = cpu_percent(child, kSample);
  }
  return figures;
}

double median(std::vector<double> values) {
  std::ranges::sort(values);
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 3;
  std::vector<std::string> programs;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--rounds" && i + 1 < argc) {
      rounds = std::max(1, std::stoi(argv[++i]));
    } else {
      programs.push_back(arg);
    }
  }
  if (programs.empty()) programs.push_back(support::built_program("apps/maps/kavra-maps").string());

  Session session;
  std::vector<std::map<std::string, std::vector<double>>> samples(programs.size());
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t p = 0; p < programs.size(); ++p) {
      fmt::print(stderr, "round {}: {}\n", round + 1, programs[p]);
      Figures figures = start_up(session, programs[p]);
      figures.merge(waiting(session, programs[p]));
      for (const auto& [name, value] : figures) samples[p][name].push_back(value);
    }
  }
  for (std::size_t p = 0; p < programs.size(); ++p) {
    fmt::print("{} (median of {} rounds)\n", programs[p], rounds);
    for (const auto& [name, values] : samples[p]) fmt::print("  {:<40} {:8.3f}\n", name, median(values));
  }
  fmt::print(
      "targets: mapped <= 0.2 s, first frame <= 0.3 s, resident <= 80 MB, idle CPU 0 %, "
      "each waiting state < 5 %\n");
  return 0;
}
