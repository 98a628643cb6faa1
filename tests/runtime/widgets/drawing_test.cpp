/*
 * Draws widgets into a scene under the light and dark themes and checks what was recorded. The
 * checks are the text runs in recording order and whether any fill uses a given theme colour. The
 * fixture owns the scene, a text renderer and a presence context that each test passes to the
 * widget draw calls. scene.reset() clears the recorded elements between draws within one test, so
 * later checks see only the latest draw.
 */
#include <gtest/gtest.h>

#include <variant>

#include "kavra_ui/theme/theme.h"
#include "kavra_ui/widget/autocomplete.h"
#include "kavra_ui/widget/button.h"
#include "kavra_ui/widget/context_menu.h"
#include "widget_fixture.h"

namespace {

using namespace widget_test;
using kavra_ui::scene::Color;
using kavra_ui::scene::Element;
using kavra_ui::scene::FillOp;
using kavra_ui::scene::Scene;
using kavra_ui::scene::TextOp;
using kavra_ui::theme::Theme;
namespace w = kavra_ui::widget;

struct Themed {
  std::string name;
  Theme theme;
};

class WidgetDrawing : public ::testing::TestWithParam<Themed> {
 protected:
  // Collects the string of each TextOp in recording order and skips every other element.
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const auto& e : scene.elements()) {
      if (const auto* t = std::get_if<TextOp>(&e)) out.push_back(t->text->text());
    }
    return out;
  }
  // Is true if any FillOp's brush is exactly c. std::get throws if a FillOp carries a brush that
  // is not a plain colour.
  bool has_fill(Color c) const {
    for (const auto& e : scene.elements()) {
      if (const auto* f = std::get_if<FillOp>(&e); f && std::get<Color>(f->brush) == c) return true;
    }
    return false;
  }
  Scene scene;
  kavra_ui::text::TextRenderer text;
  const kavra_ui::widget::PresenceCtx presence;
};

TEST_P(WidgetDrawing, TextInputShowsPlaceholderThenTextInInkWithACaretOnlyWhenFocused) {
  const auto& theme = GetParam().theme;
  auto input = w::TextInput::local().with_kind(2);
  input.set_placeholder("Search places, addresses…");
  input.apply_layout_external({36, 16, 300, 64});
  input.draw(scene, {}, text, theme, presence);
  EXPECT_EQ(texts(), std::vector<std::string>{"Search places, addresses…"});
  // The accent fill is taken as the caret here, and an unfocused field must not draw one.
  EXPECT_FALSE(has_fill(theme.accent)) << "no caret without focus";
  scene.reset();
  input.set_text("Café");
  input.focused = input.focus_visible = true;
  input.draw(scene, {}, text, theme, presence);
  EXPECT_EQ(texts(), std::vector<std::string>{"Café"});
  EXPECT_TRUE(has_fill(theme.accent));
  // The first element must be a PushLayer, so the field's content is drawn inside a layer.
  ASSERT_TRUE(std::holds_alternative<kavra_ui::scene::PushLayer>(scene.elements().front())) << "clipped to its box";
}

TEST_P(WidgetDrawing, ButtonFacesFollowStyleAndTheme) {
  const auto& theme = GetParam().theme;
  // Style 0 fills with the surface colour and style 1 with the accent. The third argument set to
  // true must change the fill, and style 4 uses the danger colour for its foreground.
  const auto ordinary = w::ButtonFace::colors(theme, 0, false);
  const auto main = w::ButtonFace::colors(theme, 1, false);
  EXPECT_EQ(ordinary.fill, theme.surface);
  EXPECT_EQ(main.fill, theme.accent);
  EXPECT_GE(kavra_ui::theme::Colors::contrast_ratio(main.fg, main.fill), 3.0);
  EXPECT_NE(w::ButtonFace::colors(theme, 0, true).fill, ordinary.fill) << "hover shows";
  EXPECT_EQ(w::ButtonFace::colors(theme, 4, false).fg, theme.danger);
  // A style-1 button paints an accent fill and its single label.
  w::Button{10.0, "Download", std::nullopt, {0, 0, 120, 36}, false, 13.0f, 1}.paint(scene, {}, text, theme);
  EXPECT_TRUE(has_fill(theme.accent));
  EXPECT_EQ(texts(), std::vector<std::string>{"Download"});
}

TEST_P(WidgetDrawing, MenuAndSuggestionsDrawTheirLabels) {
  const auto& theme = GetParam().theme;
  w::ContextMenu menu;
  menu.push_item(w::ContextMenuItem::new_item("Attribution", {}));
  menu.push_item(w::ContextMenuItem::new_item("Licenses", {}));
  menu.draw(scene, {}, text, theme, presence);
  // A closed menu records nothing at all.
  EXPECT_TRUE(scene.empty()) << "a closed menu draws nothing";
  menu.open_at(10, 10);
  menu.draw(scene, {}, text, theme, presence);
  EXPECT_EQ(texts(), (std::vector<std::string>{"Attribution", "Licenses"}));
  scene.reset();
  w::Autocomplete field{"id", "Search a city", 14.0f};
  field.apply_layout_external({0, 0, 300, 40});
  field.begin_edit();
  field.set_suggestions_open({{"München", "Bayern"}});
  field.draw(scene, {}, text, theme, presence);
  // With no text set, the field draws its placeholder, and draw_overlay then adds the suggestion's
  // two strings after it.
  field.draw_overlay(scene, {}, text, theme, presence);
  EXPECT_EQ(texts(), (std::vector<std::string>{"Search a city", "München", "Bayern"}));
}

INSTANTIATE_TEST_SUITE_P(Themes, WidgetDrawing,
                         ::testing::Values(Themed{"light", Theme::light()}, Themed{"dark", Theme::dark()}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
