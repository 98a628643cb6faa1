#pragma once
// A modal sheet of text: a title, a body, a close control at its top right and one primary
// action button. It is centred in the bounds it is laid out in and takes every event while
// open; Escape and the close control dismiss it, the primary action sets its bound cell.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kavra_ui/a11y/access_node.h"
#include "kavra_ui/scene/scene.h"
#include "kavra_ui/text/text_renderer.h"
#include "kavra_ui/theme/theme.h"
#include "kavra_ui/widget/contexts.h"
#include "kavra_ui/widget/event_scope.h"

namespace kavra_ui::widget::text {

using TextRenderer = kavra_ui::text::TextRenderer;

// An action shown as the sheet's primary button; pressing it sets `cell` to true.
struct BoundAction {
  std::string label;
  std::shared_ptr<bool> cell;
};

class Text {
 public:
  static constexpr double margin = 16.0;  // kept free between the sheet and its bounds
  static constexpr double padding = 20.0;
  static constexpr double close_size = 28.0;
  static constexpr double button_height = 34.0;

  // A closed sheet showing `body`, with a fresh identifier.
  static Text create(std::string body);

  float title_size = 17.0f;
  float body_size = 13.0f;
  float button_size = 13.0f;
  bool show_buttons = true;  // the primary button is drawn, pressable and in the tree
  bool dismiss_on_escape = true;

  void set_title(std::string title) { title_ = std::move(title); }
  const std::string& title() const { return title_; }
  const std::string& body() const { return body_; }
  void set_action(std::string label, std::shared_ptr<bool> cell);
  const std::optional<BoundAction>& action() const { return action_; }
  // Runs whenever the sheet is dismissed or its action closes it.
  void set_on_close(std::function<void()> on_close) { on_close_ = std::move(on_close); }
  void set_preferred_size(double width, double height);
  void set_open(bool open);
  bool is_open() const { return open_; }
  // The UUID in its text form, stable for the sheet's life.
  const std::string& id() const { return id_; }

  // Centres the preferred size in `bounds`, shrunk to fit inside them less the margin.
  void layout(scene::Rect bounds, const theme::Theme& theme, TextRenderer& text);
  const scene::Rect& rect() const { return rect_; }
  const scene::Rect& close_rect() const { return close_rect_; }
  const scene::Rect& primary_rect() const { return primary_rect_; }

  // While open every event is the sheet's: answers true; closed, false.
  bool handle_event(const input::Event& event, const EventScope& scope);
  void draw(scene::Scene& scene, const scene::Affine& transform, TextRenderer& text, const theme::Theme& theme,
            const PresenceCtx& presence) const;

  // A dialog root named by the translated title with the primary button, named by its
  // translated label, as its child, id text "dialog:{id}:primary".
  a11y::AccessNode access_node() const;
  // Presses the node of `access_node` whose id text is `id`, as a pointer would; answers whether
  // the sheet has such a node.
  bool activate_node(std::string_view id);

 private:
  void close();
  void activate_primary();
  bool has_primary() const { return show_buttons && action_.has_value(); }

  std::string id_;
  std::string title_;
  std::string body_;
  std::optional<BoundAction> action_;
  std::function<void()> on_close_;
  double preferred_width_ = 440.0;
  double preferred_height_ = 220.0;
  bool open_ = false;
  scene::Rect bounds_;
  scene::Rect rect_;
  scene::Rect close_rect_;
  scene::Rect primary_rect_;
  scene::Point pointer_{-1.0, -1.0};
};

}  // namespace kavra_ui::widget::text

namespace kavra_ui::widget {
using text::Text;
}
