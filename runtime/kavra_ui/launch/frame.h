#pragma once
// One frame of the application: lay out its node in the frame's size, apply the layout,
// paint it into a fresh scene.

#include <expected>
#include <string>

#include "kavra_ui/app/toolkit_app.h"
#include "kavra_ui/launch/args.h"
#include "kavra_ui/scene/scene.h"
#include "kavra_ui/text/text_renderer.h"
#include "kavra_ui/theme/theme.h"

namespace kavra_ui::launch {

struct Frame {
  scene::Scene scene;
  scene::Color background;
};

class FramePainter {
 public:
  // Paints the next frame into `frame()`, `size` in logical pixels. A layout error is
  // returned as its text.
  std::expected<void, std::string> paint(app::ToolkitApp& app, ThemeChoice theme, scene::Point size);

  // The frame last painted. Its scene keeps its storage from frame to frame: a scene of
  // thousands of elements would otherwise be allocated and handed back to the system on
  // every tick.
  const Frame& frame() const { return frame_; }
  text::TextRenderer& text() { return text_; }

 private:
  text::TextRenderer text_;
  Frame frame_;
};

const theme::Theme& theme_for(ThemeChoice choice);

// What shot mode paints with: the theme of --theme (light by default), and animations
// frozen, so that a shot of one state always gives the same image.
struct ShotTheme {
  theme::Theme theme;
  bool freeze_animations = true;
};

ShotTheme shot_theme(const LaunchArgs& args);

}  // namespace kavra_ui::launch
