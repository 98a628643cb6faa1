/*
 * Tests the modal text sheet widget `Text` through its event handling, layout, accessibility tree
 * and drawing. The fixture builds an open sheet the way the application does: a title, a "Close"
 * action bound to a shared bool cell, a close callback that counts calls, and a layout in a
 * 1280x800 area. Events go through `deliver` from the widget fixture, which wraps each event in a
 * fresh scope. Parameterised suites check the layout against several bounds and the drawing under
 * the light and dark themes.
 */
#include <gtest/gtest.h>

#include <memory>
#include <variant>

#include "kavra_ui/i18n/i18n.h"
#include "kavra_ui/theme/theme.h"
#include "kavra_ui/widget/text.h"
#include "widget_fixture.h"

namespace {

using namespace widget_test;
using kavra_ui::scene::Rect;
using kavra_ui::scene::Scene;
using kavra_ui::scene::TextOp;
using kavra_ui::theme::Theme;
using kavra_ui::widget::Text;

// 8-4-4-4-12 lower-case hex digits, version 4, RFC variant.
bool is_uuid_v4(const std::string& s) {
  // Exactly 36 characters: 32 hex digits plus the 4 dashes checked below.
  if (s.size() != 36) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? s[i] != '-' : std::string_view{"0123456789abcdef"}.find(s[i]) == std::string_view::npos) return false;
  }
  // Index 14 is the first digit of the third group (the version) and index 19 is the first digit
  // of the fourth group (the variant, one of 8, 9, a, b).
  return s[14] == '4' && std::string_view{"89ab"}.find(s[19]) != std::string_view::npos;
}

// A zero-sized rect at the midpoint; callers read only x0 and y0 as a pointer position, e.g. {0,
// 0, 4, 4} gives (2, 2).
Rect centre_of(const Rect& r) { return {(r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2, 0, 0}; }

// The sheet as the application builds it: a Close action and a close callback on one cell.
class TextSheet : public ::testing::Test {
 protected:
  TextSheet() {
    sheet.set_title("Attribution");
    sheet.set_action("Close", action_cell);
    sheet.set_on_close([this] { ++closes; });
    sheet.set_preferred_size(440, 220);
    sheet.set_open(true);
    // The tests read close_rect and primary_rect from this layout, so the constructor lays the
    // sheet out before any test runs.
    sheet.layout({0, 0, 1280, 800}, Theme::light(), text);
  }
  // Moves the pointer to the centre of r first, because the press event itself carries no
  // position; every press must be reported as taken.
  void press_at(const Rect& r) {
    const auto c = centre_of(r);
    deliver(sheet, move(c.x0, c.y0));
    EXPECT_TRUE(deliver(sheet, press()));
  }

  kavra_ui::text::TextRenderer text;
  // Shared with the sheet so the test can read what the primary action writes.
  std::shared_ptr<bool> action_cell = std::make_shared<bool>(false);
  int closes = 0;
  // A two-line body separated by a newline.
  Text sheet = Text::create("Map data © OpenStreetMap contributors\nBasemap tiles © CARTO");
};

TEST_F(TextSheet, EscapeClosesOnceAndRunsTheCloseCallbackWithoutTheAction) {
  // Escape is consumed and closes the sheet; the close callback runs, but the action cell stays
  // false.
  EXPECT_TRUE(deliver(sheet, key(input::NamedKey::Escape)));
  EXPECT_FALSE(sheet.is_open());
  EXPECT_EQ(closes, 1);
  EXPECT_FALSE(*action_cell);
  EXPECT_FALSE(deliver(sheet, key(input::NamedKey::Escape))) << "a closed sheet takes no events";
  EXPECT_EQ(closes, 1);
}

TEST_F(TextSheet, EscapeIsIgnoredWhenDismissalByEscapeIsOff) {
  sheet.dismiss_on_escape = false;
  // Escape is still consumed while the sheet stays open, so it reaches nothing behind the sheet.
  EXPECT_TRUE(deliver(sheet, key(input::NamedKey::Escape)));
  EXPECT_TRUE(sheet.is_open());
}

TEST_F(TextSheet, TheCloseControlClosesWithoutTheAction) {
  press_at(sheet.close_rect());
  EXPECT_FALSE(sheet.is_open());
  EXPECT_EQ(closes, 1);
  EXPECT_FALSE(*action_cell);
}

TEST_F(TextSheet, ThePrimaryActionSetsItsBoundCellAndCloses) {
  press_at(sheet.primary_rect());
  EXPECT_TRUE(*action_cell);
  EXPECT_FALSE(sheet.is_open());
  EXPECT_EQ(closes, 1);
}

TEST_F(TextSheet, WhileOpenEveryEventIsTakenAndAPressElsewhereClosesNothing) {
  EXPECT_TRUE(deliver(sheet, chr("+")));
  // One press lands at the far corner outside the card and one lands on the card's centre; neither
  // hits a control, and both must be swallowed.
  press_at({0, 0, 4, 4});
  press_at(sheet.rect());
  EXPECT_TRUE(sheet.is_open());
  EXPECT_FALSE(*action_cell);
  EXPECT_EQ(closes, 0);
}

TEST_F(TextSheet, PointerPositionsAreLogicalPixels) {
  const auto c = centre_of(sheet.primary_rect());
  // With scale 2.0 the move carries doubled coordinates; the sheet divides by the scale to land on
  // the primary control's centre.
  deliver(sheet, move(c.x0 * 2, c.y0 * 2), {}, 2.0);
  deliver(sheet, press(), {}, 2.0);
  EXPECT_TRUE(*action_cell);
}

TEST_F(TextSheet, WithoutButtonsThePrimaryIsNeitherPressableNorInTheTree) {
  sheet.show_buttons = false;
  // primary_rect still yields a rect to press, but with the buttons hidden the press there leaves
  // the cell false.
  press_at(sheet.primary_rect());
  EXPECT_FALSE(*action_cell);
  EXPECT_TRUE(sheet.access_node().children.empty());
}

struct LayoutCase {
  std::string name;
  Rect bounds;
  Rect expected;
};

class TextSheetLayout : public ::testing::TestWithParam<LayoutCase> {};

// Each case gives the sheet a preferred size of 440x220 and expects it centred in the bounds. If
// the bounds cannot hold that size, the sheet is clamped inside them, less a margin of 16 on each
// side.
TEST_P(TextSheetLayout, CentredInItsBoundsAndClampedToThemLessTheMargin) {
  kavra_ui::text::TextRenderer text;
  auto sheet = Text::create("body");
  sheet.set_action("Close", std::make_shared<bool>(false));
  sheet.set_preferred_size(440, 220);
  sheet.layout(GetParam().bounds, Theme::light(), text);
  const auto& r = sheet.rect();
  const auto& e = GetParam().expected;
  EXPECT_DOUBLE_EQ(r.x0, e.x0);
  EXPECT_DOUBLE_EQ(r.y0, e.y0);
  EXPECT_DOUBLE_EQ(r.x1, e.x1);
  EXPECT_DOUBLE_EQ(r.y1, e.y1);
  // Of the listed cases, only smaller_than_margins (width 0) stops here.
  if (r.width() < 200) return;  // too small to hold its controls
  for (const auto& inner : {sheet.close_rect(), sheet.primary_rect()}) {
    EXPECT_GE(inner.x0, r.x0);
    EXPECT_LE(inner.x1, r.x1);
  }
}

// roomy: (1280-440)/2 = 420 and (800-220)/2 = 290. offset: 100+(640-440)/2 = 200 and
// 50+(400-220)/2 = 140. narrow: width 300 less 16 at each side gives 16..284. short: height 200
// gives 16..184. smaller_than_margins collapses to the centre point (20, 20).
INSTANTIATE_TEST_SUITE_P(Bounds, TextSheetLayout,
                         ::testing::Values(LayoutCase{"roomy", {0, 0, 1280, 800}, {420, 290, 860, 510}},
                                           LayoutCase{"offset", {100, 50, 740, 450}, {200, 140, 640, 360}},
                                           LayoutCase{"narrow", {0, 0, 300, 800}, {16, 290, 284, 510}},
                                           LayoutCase{"short", {0, 0, 1280, 200}, {420, 16, 860, 184}},
                                           LayoutCase{"smaller_than_margins", {10, 10, 30, 30}, {20, 20, 20, 20}}),
                         [](const auto& info) { return info.param.name; });

TEST_F(TextSheet, AccessNodeIsADialogWithThePrimaryButtonIdentifiedByTheSheetUuid) {
  const auto root = sheet.access_node();
  EXPECT_EQ(root.role, kavra_ui::a11y::role::dialog);
  EXPECT_EQ(root.name, "Attribution");
  EXPECT_TRUE(root.flags.overlay);
  ASSERT_EQ(root.children.size(), 1u);
  const auto& button = root.children[0];
  // The primary's id is built as "dialog:", then the sheet's uuid, then ":primary"; the automation
  // id must be the same string.
  EXPECT_EQ(button.id_text, "dialog:" + sheet.id() + ":primary");
  EXPECT_EQ(button.automation_id, button.id_text);
  EXPECT_TRUE(is_uuid_v4(sheet.id())) << sheet.id();
  EXPECT_EQ(button.name, "Close");
  EXPECT_EQ(button.role, kavra_ui::a11y::role::button);
  EXPECT_TRUE(button.flags.actionable);
  EXPECT_FALSE(button.flags.checked.has_value());
  EXPECT_EQ(button.bounds, sheet.primary_rect());
  // A second sheet gets a different uuid, so the ids of two sheets never collide.
  EXPECT_NE(Text::create("other").id(), sheet.id()) << "each sheet has its own identifier";
}

TEST_F(TextSheet, AnUntitledSheetHasNoName) {
  // An empty title leaves the dialog without a name, rather than giving it an empty one.
  sheet.set_title("");
  EXPECT_FALSE(sheet.access_node().name.has_value());
}

TEST_F(TextSheet, AccessNodeNamesAreTranslated) {
  // Texts of their own, so no other test of this program sees the translations.
  auto& i18n = kavra_ui::i18n::I18nManager::global();
  i18n.insert("Sheet title in translation", "Blattitel");
  i18n.insert("Button label in translation", "Schliessen");
  i18n.insert("Title translated to nothing", "");
  sheet.set_title("Sheet title in translation");
  sheet.set_action("Button label in translation", action_cell);
  const auto root = sheet.access_node();
  EXPECT_EQ(root.name, "Blattitel");
  ASSERT_EQ(root.children.size(), 1u);
  EXPECT_EQ(root.children[0].name, "Schliessen");
  sheet.set_title("Title translated to nothing");
  EXPECT_FALSE(sheet.access_node().name.has_value());
}

class TextSheetDrawing : public ::testing::TestWithParam<Theme> {};

TEST_P(TextSheetDrawing, DrawsTitleBodyAndActionOnlyWhileOpen) {
  kavra_ui::text::TextRenderer text;
  auto sheet = Text::create("Map data");
  sheet.set_title("Licenses");
  sheet.set_action("Close", std::make_shared<bool>(false));
  sheet.layout({0, 0, 800, 600}, GetParam(), text);
  Scene scene;
  // Drawn while still closed, so this adds nothing to the scene.
  sheet.draw(scene, {}, text, GetParam(), {});
  EXPECT_TRUE(scene.elements().empty()) << "closed";
  sheet.set_open(true);
  // The same scene is reused; the first draw added nothing, so every element counted below comes
  // from this draw.
  sheet.draw(scene, {}, text, GetParam(), {});
  std::vector<std::string> texts;
  for (const auto& e : scene.elements()) {
    // Collects the text runs in drawing order, which must be title, then body, then action label.
    if (const auto* t = std::get_if<TextOp>(&e)) texts.push_back(t->text->text());
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"Licenses", "Map data", "Close"}));
  EXPECT_GT(scene.elements().size(), texts.size()) << "scrim, card and controls too";
}

INSTANTIATE_TEST_SUITE_P(Themes, TextSheetDrawing, ::testing::Values(Theme::light(), Theme::dark()));

}  // namespace
