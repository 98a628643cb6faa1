#pragma once
// The launcher's side of floating surfaces: a surface the application hands off is shown in
// a small borderless window of its own at its place on the desktop.
//
// Surfaces are placed in the application's coordinates, the main window's logical pixels
// extended over the desktop, so a surface at (x, y) sits x, y pixels from the main window's
// top-left corner. The application stays in charge of where a surface goes: pointer input
// on a floating window reaches `handle_event` in those coordinates (so its own drag code
// moves the surface), and the window follows the rectangle the application reports.
// A drag that ends with the pointer over the main window gives the surface back.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kavra_ui/app/toolkit_app.h"
#include "kavra_ui/input/event.h"
#include "kavra_ui/scene/geometry.h"
#include "kavra_ui/scene/scene.h"
#include "kavra_ui/text/text_renderer.h"
#include "kavra_ui/theme/theme.h"

struct SDL_Window;
union SDL_Event;

namespace kavra_ui::window {

class WindowPainter;

class FloatingWindows {
 public:
  explicit FloatingWindows(SDL_Window* main);
  FloatingWindows(const FloatingWindows&) = delete;
  FloatingWindows& operator=(const FloatingWindows&) = delete;
  ~FloatingWindows();

  // Once per tick, after the application's update: tells the host the area its surfaces may
  // take, confirms the adoption of surfaces given back on the last tick, opens the window of
  // a handed-off surface, moves windows to where the host puts their surfaces, and closes
  // those the host no longer offers. While a surface is dragged the pointer is followed
  // from X itself: SDL stops reporting a drag that leaves a window it has not captured
  // (one without keyboard focus), and reports a release of its own there.
  void sync(app::ToolkitApp& app, app::FloatingSurfaceHost& host, app::State& state);
  // That release of SDL's: the button is still down, the drag goes on.
  bool is_spurious_release(const SDL_Event& event, const app::ToolkitApp& app) const;

  // Answers true when the event belongs to one of the floating windows; their pointer events
  // go to the application in its coordinates.
  bool handle_event(const SDL_Event& event, app::ToolkitApp& app, app::FloatingSurfaceHost& host, app::State& state);
  // After every event: a drag of a floating surface that has just ended drops it, over the
  // main window into the window again.
  void after_event(app::ToolkitApp& app, app::FloatingSurfaceHost& host);

  // Answers whether any window was painted (see WindowPainter::present).
  bool paint(app::FloatingSurfaceHost& host, text::TextRenderer& text, const theme::Theme& theme);

  // An adoption waits for the next tick.
  bool wants_tick() const { return !to_confirm_.empty(); }

 private:
  struct Surface {
    std::string id;
    SDL_Window* window = nullptr;
    std::unique_ptr<WindowPainter> painter;
    scene::Rect rect;  // where the host last put the surface, in the application's coordinates
  };

  void open(const floating_surface::SurfaceDescription& description, app::ToolkitApp& app,
            app::FloatingSurfaceHost& host);
  void place(Surface& surface, scene::Rect rect);
  void follow_pointer(app::ToolkitApp& app, app::State& state);
  input::EventContext event_context(double scale) const;
  void end_drag(const std::string& id, app::FloatingSurfaceHost& host);
  void give_back(const std::string& id, app::FloatingSurfaceHost& host);
  std::vector<Surface>::iterator close(std::vector<Surface>::iterator surface);
  std::vector<Surface>::iterator find(const std::string& id);
  scene::Point main_origin() const;
  std::optional<scene::Rect> window_rect(const Surface& surface) const;

  SDL_Window* main_;
  std::vector<Surface> surfaces_;
  // Painted anew every tick; kept to reuse its storage.
  scene::Scene scene_;
  std::optional<scene::Rect> reported_area_;
  std::vector<std::string> to_confirm_;
  std::optional<std::string> dragged_;
  bool was_dragging_ = false;
  std::optional<scene::Point> followed_;
};

}  // namespace kavra_ui::window
