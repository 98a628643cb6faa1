#include "kavra_ui/window/window.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>

#include <spdlog/spdlog.h>

#include "kavra_ui/atspi/bridge.h"
#include "kavra_ui/bus/bus.h"
#include "kavra_ui/input/shortcut_text.h"
#include "kavra_ui/launch/frame.h"
#include "kavra_ui/sync/waker.h"
#include "kavra_ui/window/floating_windows.h"
#include "kavra_ui/window/sdl_clipboard.h"
#include "kavra_ui/window/shell_bridge.h"
#include "kavra_ui/window/window_icon.h"
#include "kavra_ui/window/window_painter.h"

namespace kavra_ui::window {

using launch::FramePainter;
using launch::theme_for;
using launch::ThemeChoice;
using launch::WindowOptions;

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

namespace {

struct DestroyWindow {
  void operator()(SDL_Window* window) const { SDL_DestroyWindow(window); }
};
using OwnedWindow = std::unique_ptr<SDL_Window, DestroyWindow>;

// SDL set up for a window drawn on the CPU (classed as the application by the environment
// the launcher set, `set_window_class`); false when it cannot open one.
bool start_video() {
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  // Frames are drawn on the CPU into the window's own surface. Offered OpenGL, SDL would
  // replace each window by a new one on its first paint (to give it a GL context), so a
  // window seen on the desktop could vanish a moment later.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    spdlog::error("cannot open a window: {}", SDL_GetError());
    return false;
  }
  return true;
}

// The bus, the accessibility bridge and every channel polled on the UI thread wake the loop;
// one wake at a time waits in the queue, however many values arrive meanwhile.
struct LoopWake {
  Uint32 event = SDL_RegisterEvents(1);
  std::shared_ptr<std::atomic<bool>> queued = std::make_shared<std::atomic<bool>>(false);

  std::function<void()> function() const {
    return [event = event, queued = queued] {
      if (queued->exchange(true)) return;
      SDL_Event wake{};
      wake.type = event;
      SDL_PushEvent(&wake);
    };
  }
};

std::unique_ptr<bus::BusThread> start_bus(const WindowOptions& options, sync::Sender<bus::BusMessage> sender,
                                          std::function<void()> wake) {
  if (!options.offer_to_shell && !(options.follow_desktop_theme && !options.forced_theme)) return nullptr;
  return bus::BusThread::start({.app_id = options.app_id,
                                .export_app = options.offer_to_shell,
                                .follow_color_scheme = options.follow_desktop_theme && !options.forced_theme,
                                .hand_off = options.offer_to_shell},
                               std::move(sender), std::move(wake));
}

OwnedWindow open_window(const WindowOptions& options, const std::string& title) {
  Uint32 flags = SDL_WINDOW_SHOWN;
  if (options.resizable) flags |= SDL_WINDOW_RESIZABLE;
  if (options.start_maximized) flags |= SDL_WINDOW_MAXIMIZED;
  if (options.high_dpi) flags |= SDL_WINDOW_ALLOW_HIGHDPI;
  OwnedWindow window(SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                      static_cast<int>(options.size.width), static_cast<int>(options.size.height),
                                      flags));
  if (!window) return window;
  if (options.paint_icon) set_window_icon(window.get(), options.paint_icon);
  SDL_StartTextInput();
  return window;
}

// The open window's event loop: the desktop's events, the bus's calls and assistive
// technology's presses in, a tick of the application and a frame out.
class WindowLoop {
 public:
  WindowLoop(app::App& host, OwnedWindow window, Uint32 wake_event, std::shared_ptr<std::atomic<bool>> wake_queued,
             std::unique_ptr<bus::BusThread> bus, sync::Receiver<bus::BusMessage> bus_receiver,
             std::unique_ptr<atspi::Bridge> accessibility, ThemeChoice theme_choice)
      : host_(host),
        app_(host.toolkit_app()),
        state_(host.state()),
        window_(std::move(window)),
        wake_event_(wake_event),
        wake_queued_(std::move(wake_queued)),
        bus_(std::move(bus)),
        bus_receiver_(std::move(bus_receiver)),
        accessibility_(std::move(accessibility)),
        theme_choice_(theme_choice),
        painter_(window_.get()),
        floating_(std::make_unique<FloatingWindows>(window_.get())) {}

  void run() {
    while (running_) {
      const Wait wait = next_wait();
      take_events(wait.tick_at);
      // A closing window takes no activation: the start that asks shows a window of its own.
      if (!running_) break;
      serve_bus();
      if (accessibility_ && accessibility_->serve(host_)) wants_frame_ = true;
      const auto now = Clock::now();
      if (!wants_frame_ && !prompted_ && now < wait.tick_at && !(woken_ && now >= next_frame_)) continue;
      tick(now, wait.quiet);
      wants_frame_ = woken_ = prompted_ = false;
      next_frame_ = Clock::now() + frame_interval;
    }
    close();
  }

 private:
  struct Wait {
    Clock::time_point tick_at;
    bool quiet = false;  // the application only waits for its own next instant
  };

  // When the next tick is due: at once for the desktop's events; a frame after the last tick
  // when woken, and every frame while the application moves something; at the application's
  // own next instant while it only waits (timers, replies); else never until an event or a
  // wake.
  Wait next_wait() const {
    const bool ticking =
        app_.needs_tick() || app_.is_animating() || app_.is_dragging_floating() || floating_->wants_tick();
    const auto quiet_until =
        ticking && !app_.is_dragging_floating() && !floating_->wants_tick() ? app_.next_tick_at() : std::nullopt;
    auto tick_at = Clock::time_point::max();
    if (wants_frame_) {
      tick_at = Clock::now();
    } else if (woken_ || (ticking && !quiet_until)) {
      tick_at = next_frame_;
    } else if (quiet_until) {
      tick_at = std::max(*quiet_until, next_frame_);
    }
    return {tick_at, quiet_until.has_value()};
  }

  void take_events(Clock::time_point tick_at) {
    SDL_Event event;
    bool got = false;
    if (tick_at == Clock::time_point::max()) {
      got = SDL_WaitEvent(&event) != 0;
    } else {
      // Rounded up: waking a little before the instant would only spin until it.
      const auto wait = std::chrono::ceil<std::chrono::milliseconds>(tick_at - Clock::now()).count();
      got = wait > 0 ? SDL_WaitEventTimeout(&event, static_cast<int>(wait)) != 0 : SDL_PollEvent(&event) != 0;
    }
    if (!got) return;
    handle(event);
    while (running_ && SDL_PollEvent(&event)) handle(event);
  }

  void handle(const SDL_Event& event) {
    if (event.type == SDL_QUIT) {
      running_ = false;
      return;
    }
    if (event.type == wake_event_) {
      wake_queued_->store(false);
      woken_ = true;
      return;
    }
    prompted_ = true;
    SDL_Window* window = window_.get();
    auto* floating_host = app_.floating_host_mut();
    if (floating_host && floating_->handle_event(event, app_, *floating_host, state_)) {
      floating_->after_event(app_, *floating_host);
      wants_frame_ = true;
      return;
    }
    if (floating_->is_spurious_release(event, app_)) return;
    if (event.type == SDL_WINDOWEVENT) {
      // With a floating window open, closing the main window alone does not quit.
      if (event.window.event == SDL_WINDOWEVENT_CLOSE) running_ = false;
      painter_.invalidate();
      wants_frame_ = true;
      return;
    }
    const double scale = window_scale(window);
    auto translated = translate_event(event, scale);
    if (!translated) return;
    if (event.type == SDL_MOUSEMOTION && event.motion.state != 0) {
      // A drag may leave the window (a floating surface dragged out of it).
      const auto pointer = pointer_in_window(window, scale).position;
      translated = input::PointerMove{pointer.x, pointer.y};
    }
    if (!shortcut_text_.admits(*translated)) return;
    input::EventContext ctx{.modifiers = modifiers_of(SDL_GetModState()),
                            .window_focused = (SDL_GetWindowFlags(window) & SDL_WINDOW_INPUT_FOCUS) != 0,
                            .scale = scale,
                            .handled = false,
                            .shortcut = false};
    app_.handle_event(*translated, ctx, state_);
    shortcut_text_.seen(*translated, ctx);
    if (floating_host) floating_->after_event(app_, *floating_host);
    wants_frame_ = true;
  }

  void serve_bus() {
    auto activate = [window = window_.get()] {
      spdlog::info("activated: raising the window");
      SDL_RaiseWindow(window);
    };
    while (true) {
      auto received = bus_receiver_.try_recv();
      auto* message = std::get_if<bus::BusMessage>(&received);
      if (!message) break;
      if (auto* call = std::get_if<bus::BusCall>(message)) {
        serve_bus_call(*call, host_, activate);
      } else if (const auto* scheme = std::get_if<bus::ColorSchemeChanged>(message)) {
        theme_choice_ = scheme->theme;
      }
      wants_frame_ = true;
    }
  }

  void commit() {
    if (auto committed = state_.document().commit(); !committed) {
      spdlog::warn("document commit failed: {}", committed.error().message);
      state_.document().rollback();
    }
  }

  // One tick of the application, its frame drawn when due and its accessibility tree published.
  void tick(Clock::time_point now, bool quiet) {
    SDL_Window* window = window_.get();
    app_.update(state_);
    commit();
    if (auto report = app_.take_host_pending()) {
      spdlog::debug("action applied kind={} label=\"{}\"", report->kind, report->context.label);
    }
    auto* floating_host = app_.floating_host_mut();
    if (floating_host) floating_->sync(app_, *floating_host, state_);
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    // Ticks that only come when something may have changed draw at once; the back-off is
    // for applications that tick every frame.
    const bool draw_now = wants_frame_ || prompted_ || woken_ || quiet;
    if (pacing_.due(now, draw_now)) {
      const double scale = window_scale(window);
      bool changed = wants_frame_;
      if (auto painted = frames_.paint(app_, theme_choice_, {static_cast<double>(w), static_cast<double>(h)})) {
        changed |= painter_.present(frames_.frame().scene, scale, frames_.frame().background);
      } else {
        spdlog::warn("frame not laid out: {}", painted.error());
      }
      if (floating_host) changed |= floating_->paint(*floating_host, frames_.text(), theme_for(theme_choice_));
      pacing_.drawn(now, changed);
    }
    if (accessibility_ && accessibility_->publishing()) {
      const atspi::WindowPlace place{
          window_position(window), {static_cast<double>(w), static_cast<double>(h)}, app_.window_title()};
      accessibility_->publish(app_.accessibility_tree(), place);
    }
  }

  void close() {
    // The bus name goes before the window does, so that a start from now on finds it free;
    // calls that came meanwhile are refused (a dropped call answers with an error).
    bus_.reset();
    while (std::holds_alternative<bus::BusMessage>(bus_receiver_.try_recv())) {
    }
    commit();
    floating_.reset();
    accessibility_.reset();
    window_.reset();
  }

  app::App& host_;
  app::ToolkitApp& app_;
  app::State& state_;
  OwnedWindow window_;
  Uint32 wake_event_;
  std::shared_ptr<std::atomic<bool>> wake_queued_;
  std::unique_ptr<bus::BusThread> bus_;
  sync::Receiver<bus::BusMessage> bus_receiver_;
  std::unique_ptr<atspi::Bridge> accessibility_;
  ThemeChoice theme_choice_;
  WindowPainter painter_;
  FramePainter frames_;
  std::unique_ptr<FloatingWindows> floating_;
  input::ShortcutTextFilter shortcut_text_;
  FramePacing pacing_;
  bool running_ = true;
  bool wants_frame_ = true;
  bool woken_ = false;     // a channel, the bus or the bridge delivered
  bool prompted_ = false;  // an event of the desktop arrived
  Clock::time_point next_frame_ = Clock::now();
};

}  // namespace

int run_window(const WindowOptions& options, const launch::HostSource& make_host) {
  if (!start_video()) return 1;
  widget::install_desktop_clipboard(sdl_clipboard());
  const LoopWake wake;
  const sync::ScopedThreadWaker channel_waker(std::make_shared<const std::function<void()>>(wake.function()));
  auto [bus_sender, bus_receiver] = sync::channel<bus::BusMessage>();
  auto bus = start_bus(options, std::move(bus_sender), wake.function());
  if (bus && bus->handed_off()) {
    // One window per application: the one already running was raised instead.
    spdlog::info("{} already runs: its window was activated", options.app_id);
    return 0;
  }
  // Assistive technology reads the window wherever it is shown to the desktop.
  auto accessibility = options.offer_to_shell ? atspi::Bridge::start(wake.function()) : nullptr;
  const ThemeChoice theme_choice = options.forced_theme.value_or(
      bus && bus->initial_color_scheme() ? *bus->initial_color_scheme() : ThemeChoice::Light);
  auto window = open_window(options, options.title);
  if (!window) {
    spdlog::error("cannot open a window: {}", SDL_GetError());
    bus.reset();
    SDL_Quit();
    return 1;
  }
  // The window shows its background while the document is still opening; the first touch of
  // its surface's pages is paid here rather than in the first frame.
  show_background(window.get(), theme_for(theme_choice).background);
  app::App& host = make_host();
  WindowLoop(host, std::move(window), wake.event, wake.queued, std::move(bus), std::move(bus_receiver),
             std::move(accessibility), theme_choice)
      .run();
  // No SDL_Quit: the process ends now, and unloading the X libraries first would only turn
  // their process-lifetime allocations into leaks that no tool can attribute.
  return 0;
}

}  // namespace kavra_ui::window

// What the launcher looks up when it loads this module.
extern "C" [[gnu::visibility("default")]] int kavra_ui_launch_run_window(const kavra_ui::launch::WindowOptions& options,
                                                                         const kavra_ui::launch::HostSource& host) {
  return kavra_ui::window::run_window(options, host);
}

// The loader's view of the entry must be this one.
static_assert(std::is_same_v<decltype(&kavra_ui_launch_run_window), kavra_ui::launch::WindowModuleEntry>);
