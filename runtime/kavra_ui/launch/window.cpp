#include "kavra_ui/launch/window.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>

#include <spdlog/spdlog.h>

#include "kavra_ui/atspi/bridge.h"
#include "kavra_ui/input/shortcut_text.h"
#include "kavra_ui/launch/bus.h"
#include "kavra_ui/launch/floating_windows.h"
#include "kavra_ui/launch/frame.h"
#include "kavra_ui/launch/sdl_clipboard.h"
#include "kavra_ui/launch/shell_bridge.h"
#include "kavra_ui/launch/window_module.h"
#include "kavra_ui/launch/window_painter.h"
#include "kavra_ui/sync/waker.h"

namespace kavra_ui::launch {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto frame_interval = std::chrono::microseconds(16'667);

// How often a ticking window lays out and draws a frame to compare with the one on screen:
// every tick while frames change; while they stay the same (a dropdown left open, an answer
// awaited) half as often after each unchanged one, down to ten a second, so that waiting
// costs next to nothing and what changes meanwhile shows at most 100 ms late. Input, the
// bus and the desktop bring a frame at once.
class FramePacing {
 public:
  bool due(Clock::time_point now, bool wanted) const { return wanted || now >= next_; }
  void drawn(Clock::time_point now, bool changed) {
    interval_ = changed ? frame_interval : std::min(2 * interval_, slowest);
    next_ = now + interval_;
  }

 private:
  static constexpr std::chrono::microseconds slowest{100'000};
  std::chrono::microseconds interval_ = frame_interval;
  Clock::time_point next_;
};

std::optional<input::NamedKey> named_key(SDL_Keycode key) {
  using input::NamedKey;
  switch (key) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return NamedKey::Enter;
    case SDLK_ESCAPE: return NamedKey::Escape;
    case SDLK_TAB: return NamedKey::Tab;
    case SDLK_BACKSPACE: return NamedKey::Backspace;
    case SDLK_DELETE: return NamedKey::Delete;
    case SDLK_HOME: return NamedKey::Home;
    case SDLK_END: return NamedKey::End;
    case SDLK_PAGEUP: return NamedKey::PageUp;
    case SDLK_PAGEDOWN: return NamedKey::PageDown;
    case SDLK_LEFT: return NamedKey::ArrowLeft;
    case SDLK_RIGHT: return NamedKey::ArrowRight;
    case SDLK_UP: return NamedKey::ArrowUp;
    case SDLK_DOWN: return NamedKey::ArrowDown;
    case SDLK_SPACE: return NamedKey::Space;
    default: return std::nullopt;
  }
}

}  // namespace

input::Modifiers modifiers_of(unsigned mod) {
  return {.shift = (mod & KMOD_SHIFT) != 0,
          .control = (mod & KMOD_CTRL) != 0,
          .alt = (mod & KMOD_ALT) != 0,
          .super = (mod & KMOD_GUI) != 0};
}

std::optional<input::Event> translate_event(const SDL_Event& event, double scale) {
  switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      input::Key key;
      key.pressed = event.type == SDL_KEYDOWN;
      key.repeat = event.key.repeat != 0;
      key.named = named_key(event.key.keysym.sym);
      const SDL_Keycode sym = event.key.keysym.sym;
      if (!key.named && sym > 0x20 && sym < 0x7f) key.character = std::string(1, static_cast<char>(sym));
      if (!key.named && key.character.empty()) return std::nullopt;
      return key;
    }
    case SDL_TEXTINPUT: return input::Text{event.text.text};
    case SDL_MOUSEMOTION: return input::PointerMove{event.motion.x * scale, event.motion.y * scale};
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      std::uint8_t button = 0;
      switch (event.button.button) {
        case SDL_BUTTON_LEFT: button = 0; break;
        case SDL_BUTTON_MIDDLE: button = 1; break;
        case SDL_BUTTON_RIGHT: button = 2; break;
        default: button = static_cast<std::uint8_t>(event.button.button);
      }
      return input::PointerButton{button, event.type == SDL_MOUSEBUTTONDOWN};
    }
    case SDL_MOUSEWHEEL: {
      const double flip = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0 : 1.0;
      return input::Wheel{event.wheel.preciseX * flip, event.wheel.preciseY * flip, input::WheelUnit::Lines};
    }
    default: return std::nullopt;
  }
}

int run_window(const WindowOptions& options, app::App& host) {
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  // Frames are drawn on the CPU into the window's own surface. Offered OpenGL, SDL would
  // replace each window by a new one on its first paint (to give it a GL context), so a
  // window seen on the desktop could vanish a moment later.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  // The window's class is the application id, so that a task bar matches it to the desktop
  // entry of that name (whose StartupWMClass says so) rather than to the program's file name.
  // SDL reads it from the environment only; a class the user set is kept.
  if (!options.app_id.empty()) {
    ::setenv("SDL_VIDEO_X11_WMCLASS", options.app_id.c_str(), 0);
    ::setenv("SDL_VIDEO_WAYLAND_WMCLASS", options.app_id.c_str(), 0);
  }
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    spdlog::error("cannot open a window: {}", SDL_GetError());
    return 1;
  }
  widget::install_desktop_clipboard(sdl_clipboard());
  // The bus, the accessibility bridge and every channel polled on this thread wake the loop;
  // one wake at a time waits in the queue, however many values arrive meanwhile.
  const Uint32 wake_event = SDL_RegisterEvents(1);
  auto wake_queued = std::make_shared<std::atomic<bool>>(false);
  auto wake = [wake_event, wake_queued] {
    if (wake_queued->exchange(true)) return;
    SDL_Event wake{};
    wake.type = wake_event;
    SDL_PushEvent(&wake);
  };
  const sync::ScopedThreadWaker channel_waker(std::make_shared<const std::function<void()>>(wake));
  auto [bus_sender, bus_receiver] = sync::channel<BusMessage>();
  std::unique_ptr<BusThread> bus;
  if (options.offer_to_shell || (options.follow_desktop_theme && !options.forced_theme)) {
    bus = BusThread::start({.app_id = options.app_id,
                            .export_app = options.offer_to_shell,
                            .follow_color_scheme = options.follow_desktop_theme && !options.forced_theme,
                            .hand_off = options.offer_to_shell},
                           std::move(bus_sender), wake);
  }
  if (bus && bus->handed_off()) {
    // One window per application: the one already running was raised instead.
    spdlog::info("{} already runs: its window was activated", options.app_id);
    return 0;
  }
  // Assistive technology reads the window wherever it is shown to the desktop.
  auto accessibility = options.offer_to_shell ? atspi::Bridge::start(wake) : nullptr;
  ThemeChoice theme_choice = options.forced_theme.value_or(
      bus && bus->initial_color_scheme() ? *bus->initial_color_scheme() : ThemeChoice::Light);

  Uint32 flags = SDL_WINDOW_SHOWN;
  if (options.resizable) flags |= SDL_WINDOW_RESIZABLE;
  if (options.start_maximized) flags |= SDL_WINDOW_MAXIMIZED;
  if (options.high_dpi) flags |= SDL_WINDOW_ALLOW_HIGHDPI;
  auto& app = host.toolkit_app();
  SDL_Window* window =
      SDL_CreateWindow(app.window_title().c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                       static_cast<int>(options.size.width), static_cast<int>(options.size.height), flags);
  if (!window) {
    spdlog::error("cannot open a window: {}", SDL_GetError());
    bus.reset();
    SDL_Quit();
    return 1;
  }
  if (options.paint_icon) set_window_icon(window, options.paint_icon);
  SDL_StartTextInput();

  WindowPainter painter(window);
  FramePainter frames;
  auto floating = std::make_unique<FloatingWindows>(window);
  auto& state = host.state();
  bool running = true;
  bool wants_frame = true;
  bool woken = false;     // a channel, the bus or the bridge delivered
  bool prompted = false;  // an event of the desktop arrived
  auto next_frame = Clock::now();
  FramePacing pacing;
  auto activate = [window] {
    spdlog::info("activated: raising the window");
    SDL_RaiseWindow(window);
  };
  input::ShortcutTextFilter shortcut_text;

  auto commit = [&state] {
    if (auto committed = state.document().commit(); !committed) {
      spdlog::warn("document commit failed: {}", committed.error().message);
      state.document().rollback();
    }
  };

  auto handle = [&](const SDL_Event& event) {
    if (event.type == SDL_QUIT) {
      running = false;
      return;
    }
    if (event.type == wake_event) {
      wake_queued->store(false);
      woken = true;
      return;
    }
    prompted = true;
    auto* floating_host = app.floating_host_mut();
    if (floating_host && floating->handle_event(event, app, *floating_host, state)) {
      floating->after_event(app, *floating_host);
      wants_frame = true;
      return;
    }
    if (floating->is_spurious_release(event, app)) return;
    if (event.type == SDL_WINDOWEVENT) {
      // With a floating window open, closing the main window alone does not quit.
      if (event.window.event == SDL_WINDOWEVENT_CLOSE) running = false;
      painter.invalidate();
      wants_frame = true;
      return;
    }
    const double scale = window_scale(window);
    if (auto translated = translate_event(event, scale)) {
      if (event.type == SDL_MOUSEMOTION && event.motion.state != 0) {
        // A drag may leave the window (a floating surface dragged out of it).
        const auto pointer = pointer_in_window(window, scale).position;
        translated = input::PointerMove{pointer.x, pointer.y};
      }
      if (!shortcut_text.admits(*translated)) return;
      input::EventContext ctx{.modifiers = modifiers_of(SDL_GetModState()),
                              .window_focused = (SDL_GetWindowFlags(window) & SDL_WINDOW_INPUT_FOCUS) != 0,
                              .scale = scale,
                              .handled = false,
                              .shortcut = false};
      app.handle_event(*translated, ctx, state);
      shortcut_text.seen(*translated, ctx);
      if (floating_host) floating->after_event(app, *floating_host);
      wants_frame = true;
    }
  };

  while (running) {
    // When the next tick is due: at once for the desktop's events; a frame after the last
    // tick when woken, and every frame while the application moves something; at the
    // application's own next instant while it only waits (timers, replies); else never
    // until an event or a wake.
    const bool ticking = app.needs_tick() || app.is_animating() || app.is_dragging_floating() || floating->wants_tick();
    const auto quiet_until =
        ticking && !app.is_dragging_floating() && !floating->wants_tick() ? app.next_tick_at() : std::nullopt;
    auto tick_at = Clock::time_point::max();
    if (wants_frame) {
      tick_at = Clock::now();
    } else if (woken || (ticking && !quiet_until)) {
      tick_at = next_frame;
    } else if (quiet_until) {
      tick_at = std::max(*quiet_until, next_frame);
    }
    SDL_Event event;
    bool got = false;
    if (tick_at == Clock::time_point::max()) {
      got = SDL_WaitEvent(&event) != 0;
    } else {
      // Rounded up: waking a little before the instant would only spin until it.
      const auto wait = std::chrono::ceil<std::chrono::milliseconds>(tick_at - Clock::now()).count();
      got = wait > 0 ? SDL_WaitEventTimeout(&event, static_cast<int>(wait)) != 0 : SDL_PollEvent(&event) != 0;
    }
    if (got) {
      handle(event);
      while (running && SDL_PollEvent(&event)) handle(event);
    }
    // A closing window takes no activation: the start that asks shows a window of its own.
    if (!running) break;
    while (true) {
      auto received = bus_receiver.try_recv();
      auto* message = std::get_if<BusMessage>(&received);
      if (!message) break;
      if (auto* call = std::get_if<BusCall>(message)) {
        serve_bus_call(*call, host, activate);
      } else if (const auto* scheme = std::get_if<ColorSchemeChanged>(message)) {
        theme_choice = scheme->theme;
      }
      wants_frame = true;
    }
    if (accessibility && accessibility->serve(host)) wants_frame = true;
    const auto now = Clock::now();
    if (!wants_frame && !prompted && now < tick_at && !(woken && now >= next_frame)) continue;
    app.update(state);
    commit();
    if (auto report = app.take_host_pending()) {
      spdlog::debug("action applied kind={} label=\"{}\"", report->kind, report->context.label);
    }
    auto* floating_host = app.floating_host_mut();
    if (floating_host) floating->sync(app, *floating_host, state);
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    // Ticks that only come when something may have changed draw at once; the back-off is
    // for applications that tick every frame.
    const bool draw_now = wants_frame || prompted || woken || quiet_until.has_value();
    if (pacing.due(now, draw_now)) {
      const double scale = window_scale(window);
      bool changed = wants_frame;
      if (auto painted = frames.paint(app, theme_choice, {static_cast<double>(w), static_cast<double>(h)})) {
        changed |= painter.present(frames.frame().scene, scale, frames.frame().background);
      } else {
        spdlog::warn("frame not laid out: {}", painted.error());
      }
      if (floating_host) changed |= floating->paint(*floating_host, frames.text(), theme_for(theme_choice));
      pacing.drawn(now, changed);
    }
    if (accessibility && accessibility->publishing()) {
      const atspi::WindowPlace place{
          window_position(window), {static_cast<double>(w), static_cast<double>(h)}, app.window_title()};
      accessibility->publish(app.accessibility_tree(), place);
    }
    wants_frame = woken = prompted = false;
    next_frame = Clock::now() + frame_interval;
  }
  // The bus name goes before the window does, so that a start from now on finds it free;
  // calls that came meanwhile are refused (a dropped call answers with an error).
  bus.reset();
  while (std::holds_alternative<BusMessage>(bus_receiver.try_recv())) {
  }
  commit();
  floating.reset();
  accessibility.reset();
  SDL_DestroyWindow(window);
  // No SDL_Quit: the process ends now, and unloading the X libraries first would only turn
  // their process-lifetime allocations into leaks that no tool can attribute.
  return 0;
}

}  // namespace kavra_ui::launch

// What the launcher looks up when it loads this module.
extern "C" [[gnu::visibility("default")]] int kavra_ui_launch_run_window(const kavra_ui::launch::WindowOptions& options,
                                                                         kavra_ui::app::App& host) {
  return kavra_ui::launch::run_window(options, host);
}

// The loader's view of the entry must be this one.
static_assert(std::is_same_v<decltype(&kavra_ui_launch_run_window), kavra_ui::launch::WindowModuleEntry>);
