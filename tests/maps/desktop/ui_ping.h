#pragma once
// How long the window's user-interface thread takes to answer, measured from outside and apart
// from the bus: the window manager's ping (_NET_WM_PING), which the window's event loop
// answers on that thread.

#include <poll.h>
#include <sys/types.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace desktop_test {

struct PingFigures {
  struct Ping {
    std::chrono::steady_clock::time_point sent;
    std::chrono::milliseconds took;
  };
  long sent = 0;
  std::vector<Ping> answered;

  // The slowest answer to a ping sent from `from` to `to`; all of them without bounds.
  std::chrono::milliseconds slowest(std::chrono::steady_clock::time_point from = {},
                                    std::chrono::steady_clock::time_point to =
                                        std::chrono::steady_clock::time_point::max()) const {
    std::chrono::milliseconds out{0};
    for (const Ping& ping : answered) {
      if (ping.sent >= from && ping.sent <= to) out = std::max(out, ping.took);
    }
    return out;
  }
};

// Pings the top-level window of a process over and over, one ping in flight at a time, from a
// thread of its own with a display connection of its own.
class UiPinger {
 public:
  UiPinger(const std::string& display, pid_t pid) : display_(XOpenDisplay(display.c_str())) {
    if (!display_) return;
    protocols_ = XInternAtom(display_, "WM_PROTOCOLS", False);
    ping_ = XInternAtom(display_, "_NET_WM_PING", False);
    window_ = window_of(pid);
    // The answer goes to the root window, to those who listen for its children.
    XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
  }
  ~UiPinger() {
    stop();
    if (display_) XCloseDisplay(display_);
  }
  UiPinger(const UiPinger&) = delete;
  UiPinger& operator=(const UiPinger&) = delete;

  bool found() const { return window_.has_value(); }

  void start() {
    if (!window_ || thread_.joinable()) return;
    thread_ = std::thread([this] { run(); });
  }

  // Waits for the ping in flight (up to its limit) and answers what was seen.
  PingFigures stop() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
    return figures_;
  }

  // Longer than this without an answer is a window that does not answer at all.
  static constexpr std::chrono::seconds limit{20};

 private:
  using Clock = std::chrono::steady_clock;

  std::optional<Window> window_of(pid_t pid) {
    const Atom pid_atom = XInternAtom(display_, "_NET_WM_PID", False);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count)) return std::nullopt;
    std::optional<Window> found;
    for (unsigned i = 0; i < count && !found; ++i) {
      Atom type = None;
      int format = 0;
      unsigned long items = 0, after = 0;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(display_, children[i], pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &items,
                             &after, &data) == Success &&
          data && items == 1 && format == 32 && *reinterpret_cast<unsigned long*>(data) == static_cast<unsigned long>(pid)) {
        found = children[i];
      }
      if (data) XFree(data);
    }
    if (children) XFree(children);
    return found;
  }

  bool answered(long serial) {
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      if (event.type == ClientMessage && static_cast<Atom>(event.xclient.message_type) == protocols_ &&
          static_cast<Atom>(event.xclient.data.l[0]) == ping_ && event.xclient.data.l[1] == serial) {
        return true;
      }
    }
    return false;
  }

  void run() {
    for (long serial = 1; !stopping_; ++serial) {
      XEvent ping{};
      ping.xclient.type = ClientMessage;
      ping.xclient.window = *window_;
      ping.xclient.message_type = protocols_;
      ping.xclient.format = 32;
      ping.xclient.data.l[0] = static_cast<long>(ping_);
      ping.xclient.data.l[1] = serial;
      ping.xclient.data.l[2] = static_cast<long>(*window_);
      XSendEvent(display_, *window_, False, NoEventMask, &ping);
      XFlush(display_);
      ++figures_.sent;
      const auto sent = Clock::now();
      bool back = false;
      while (!back && Clock::now() - sent < limit) {
        pollfd fd{ConnectionNumber(display_), POLLIN, 0};
        poll(&fd, 1, 10);
        back = answered(serial);
      }
      if (!back) return;
      figures_.answered.push_back({sent, std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent)});
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  Display* display_;
  Atom protocols_ = None;
  Atom ping_ = None;
  std::optional<Window> window_;
  std::atomic<bool> stopping_{false};
  PingFigures figures_;
  std::thread thread_;
};

}  // namespace desktop_test
