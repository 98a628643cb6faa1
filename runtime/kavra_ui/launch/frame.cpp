/*
 * Lays out and paints one frame of the application with the chosen theme, and picks shot mode's
 * theme. paint resets the reused scene, lays out the application's node inside a root fixed to the
 * frame size, applies that layout, then draws with empty presence and permissive permissions.
 */
#include "kavra_ui/launch/frame.h"

#include "kavra_ui/widget/contexts.h"

namespace kavra_ui::launch {

const theme::Theme& theme_for(ThemeChoice choice) {
  // Both themes are built once, on the first call, so the references handed out stay valid for the
  // whole process.
  static const theme::Theme light = theme::Theme::light();
  static const theme::Theme dark = theme::Theme::dark();
  return choice == ThemeChoice::Dark ? dark : light;
}

ShotTheme shot_theme(const LaunchArgs& args) { return {theme_for(args.theme().value_or(ThemeChoice::Light)), true}; }

std::expected<void, std::string> FramePainter::paint(app::ToolkitApp& app, ThemeChoice choice, scene::Point size) {
  using namespace widget::layout;
  const auto& theme = theme_for(choice);
  text_.set_text_scale(theme.text_scale);
  LayoutTree tree;
  frame_.scene.reset();
  frame_.background = theme.background;
  // When the application builds no node, layout is skipped but the frame is still drawn.
  if (const auto node = app.build_layout(tree, theme)) {
    auto root = tree.new_with_children(Style::fixed(size.x, size.y), {*node});
    if (!root) return std::unexpected(root.error().display());
    if (auto computed = compute_widget_layout(tree, *root, size); !computed) {
      return std::unexpected(computed.error().display());
    }
    // The layout is applied to the application's node at the origin, not to the root that wraps
    // it.
    app.apply_layout(tree, *node, {0, 0});
  }
  const auto presence = widget::PresenceCtx::empty();
  const auto permissions = widget::PermissionContext::permissive();
  app::DrawContext ctx{frame_.scene, scene::Affine::identity(), text_, theme, presence, permissions};
  app.draw_frame(ctx);
  return {};
}

}  // namespace kavra_ui::launch
