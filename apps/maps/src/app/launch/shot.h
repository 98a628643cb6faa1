#pragma once
// Shot mode: one frame of the scripted scene the launch flags describe, rendered offscreen
// and written as a PNG, without a window or a persistent document.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "app/object/maps_app.h"
#include "kavra_ui/launch/launch.h"
#include "kavra_ui/scene/scene.h"
#include "kavra_ui/text/text_renderer.h"
#include "kavra_ui/theme/theme.h"

namespace maps::app {

// The floating-navigation review state the flags ask for: the first flag present of
// "--floating-navigation" (detached), "-attached", "-hover", "-returning", "-returned".
std::optional<std::string_view> floating_navigation_state(const kavra_ui::launch::LaunchArgs& args);

// The application the flags describe and the one frame it paints for the shot.
struct ShotFrame {
  MapsApp app;
  kavra_ui::scene::Scene scene;
  kavra_ui::launch::ShotSize size;
  kavra_ui::theme::Theme theme;
};

// Builds, lays out and paints the shot's window frame with `text`, which must outlive the
// scene's text runs. Fails with a layout error's text.
std::expected<ShotFrame, std::string> paint_shot_frame(const kavra_ui::launch::LaunchArgs& args,
                                                       kavra_ui::text::TextRenderer& text);
// The same for an application built by the caller; the arguments give the size and theme.
std::expected<ShotFrame, std::string> paint_shot_frame(MapsApp app, const kavra_ui::launch::LaunchArgs& args,
                                                       kavra_ui::text::TextRenderer& text);
// The floating card as the desktop shows it over the window, appended to `into`; nothing while
// the card is not floating.
void paint_floating_card(ShotFrame& shot, kavra_ui::text::TextRenderer& text, kavra_ui::scene::Scene& into);

// NotAShot without an output path; Failed with a layout error's text; Done once written.
// A failed write of the image ends the process.
kavra_ui::launch::ShotOutcome render_shot(const kavra_ui::launch::LaunchArgs& args);

}  // namespace maps::app
