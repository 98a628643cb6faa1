/*
 * Renders one frame of a launch scenario offscreen and writes it as a PNG. render_shot builds the
 * frame with paint_shot_frame, adds the floating card, rasterizes the scene at the shot size on
 * the theme's background and writes the image. paint_shot_frame follows the same steps as a window
 * frame: update, then layout inside a root of the shot's size, then optional placement of the
 * floating card, then draw. One TextRenderer is shared by every step and must outlive the scene.
 */
#include "app/launch/shot.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include <fmt/format.h>

#include "app/launch/launch_spec.h"
#include "kavra_ui/fs/atomic_write.h"
#include "kavra_ui/launch/frame.h"
#include "kavra_ui/render/offscreen_renderer.h"
#include "kavra_ui/text/text_renderer.h"
#include "kavra_ui/widget/bound_node_map.h"
#include "kavra_ui/widget/layout.h"

namespace maps::app {

namespace {

using kavra_ui::launch::ShotOutcome;

// Used when the arguments give no shot size.
constexpr kavra_ui::launch::ShotSize kDefaultShotSize{1280, 800};

// Flag and state, tested in this order; the first present wins.
constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kFloatingStates{{
    {"--floating-navigation", "detached"},
    {"--floating-navigation-attached", "attached"},
    {"--floating-navigation-hover", "hover"},
    {"--floating-navigation-returning", "returning"},
    {"--floating-navigation-returned", "returned"},
}};

// Lays the application's node out inside a root of exactly the frame's size and hands the
// computed layout back to it.
std::expected<void, std::string> lay_out(MapsApp& app, kavra_ui::widget::layout::LayoutTree& tree,
                                         const kavra_ui::theme::Theme& theme, kavra_ui::scene::Point size) {
  using namespace kavra_ui::widget::layout;
  const auto node = app.build_layout(tree, theme);
  // A missing node means there is nothing to lay out, and that counts as success, not as an error.
  if (!node) return {};
  const auto root = tree.new_with_children(Style::fixed(size.x, size.y), {*node});
  if (!root) return std::unexpected(root.error().display());
  const kavra_ui::widget::WidgetTable widgets;
  kavra_ui::widget::BoundNodeMap bound;
  if (auto rebuilt = bound.rebuild(app.app_key(), tree, *root, widgets); !rebuilt) {
    return std::unexpected(rebuilt.error().display());
  }
  if (auto computed = compute_widget_layout(tree, *root, size); !computed) {
    return std::unexpected(computed.error().display());
  }
  // The root covers the frame from (0, 0), so the app's node is applied with no offset.
  app.apply_layout(tree, *node, {0.0, 0.0});
  return {};
}

}  // namespace

std::optional<std::string_view> floating_navigation_state(const kavra_ui::launch::LaunchArgs& args) {
  for (const auto& [flag, state] : kFloatingStates) {
    // The table's order decides. With both --floating-navigation-hover and --floating-navigation
    // present, the result is "detached".
    if (args.has(flag)) return state;
  }
  return std::nullopt;
}

std::expected<ShotFrame, std::string> paint_shot_frame(const kavra_ui::launch::LaunchArgs& args,
                                                       kavra_ui::text::TextRenderer& text) {
  return paint_shot_frame(app_from_launch_args(args), args, text);
}

std::expected<ShotFrame, std::string> paint_shot_frame(MapsApp built, const kavra_ui::launch::LaunchArgs& args,
                                                       kavra_ui::text::TextRenderer& text) {
  const auto shot_theme = kavra_ui::launch::shot_theme(args);
  // The theme is kept in the frame so that paint_floating_card can draw with the same theme later.
  ShotFrame shot{std::move(built), {}, args.shot_size().value_or(kDefaultShotSize), shot_theme.theme};
  MapsApp& app = shot.app;
  // Shot sizes are integers and layout takes doubles, so 1280×800 becomes (1280.0, 800.0).
  const kavra_ui::scene::Point extent{static_cast<double>(shot.size.width), static_cast<double>(shot.size.height)};
  const auto floating_state = floating_navigation_state(args);

  const auto presence = kavra_ui::widget::PresenceCtx::empty();
  const auto permissions = kavra_ui::widget::PermissionContext::permissive();
  text.set_text_scale(shot_theme.theme.text_scale);
  kavra_ui::widget::layout::LayoutTree tree;
  kavra_ui::app::State state;

  app.set_freeze_animations(shot_theme.freeze_animations);
  // update runs before layout, so the layout is built from the state that the update leaves.
  app.update(state);
  if (auto laid_out = lay_out(app, tree, shot_theme.theme, extent); !laid_out) {
    return std::unexpected(laid_out.error());
  }
  if (floating_state) {
    // The card's size is fitted with the text renderer before the named state places the surface.
    // Without a floating flag, neither step runs.
    app.fit_navigation_card(text);
    app.place_floating_navigation(*floating_state);
  }

  kavra_ui::app::DrawContext ctx{shot.scene, kavra_ui::scene::Affine::identity(), text, shot_theme.theme, presence,
                                 permissions};
  app.draw_frame(ctx);
  return shot;
}

void paint_floating_card(ShotFrame& shot, kavra_ui::text::TextRenderer& text, kavra_ui::scene::Scene& into) {
  const auto presence = kavra_ui::widget::PresenceCtx::empty();
  const auto permissions = kavra_ui::widget::PermissionContext::permissive();
  kavra_ui::app::DrawContext ctx{into, kavra_ui::scene::Affine::identity(), text, shot.theme, presence, permissions};
  shot.app.draw_floating_surface(ctx);
}

ShotOutcome render_shot(const kavra_ui::launch::LaunchArgs& args) {
  const auto& path = args.shot_path();
  if (!path) return ShotOutcome::not_a_shot();

  kavra_ui::text::TextRenderer text;
  auto painted = paint_shot_frame(args, text);
  if (!painted) return ShotOutcome::failed(painted.error());
  // The card is appended to the frame's own scene, so the PNG shows it drawn over the window.
  paint_floating_card(*painted, text, painted->scene);
  const auto size = painted->size;
  const auto& scene = painted->scene;
  const auto background = painted->theme.background;

  auto renderer = kavra_ui::render::OffscreenRenderer::create(size.width, size.height);
  if (!renderer) return ShotOutcome::failed(renderer.error());
  const auto frame = renderer->render_resilient(scene, background);
  const auto png = kavra_ui::render::encode_png(size.width, size.height, frame.pixels);
  if (!png) return ShotOutcome::failed(png.error());
  // The parent directory is created by the writer when missing.
  if (auto written = kavra_ui::fs::write_creating_parent(*path, *png); !written) {
    // A failed write ends the process with status 1 instead of returning a failed outcome.
    fmt::print(stderr, "atomically publish png: {}\n", written.error().message());
    std::exit(1);
  }
  fmt::print("maps: wrote shot to {}\n", path->string());
  // Flushed so that the message appears even if the caller ends the process soon after.
  std::fflush(stdout);
  return ShotOutcome::done();
}

}  // namespace maps::app
