/*
 * Drives a ContextMenu and an Autocomplete field through pointer and key events with the deliver
 * helper and checks the hover, highlight and open state. Both widgets keep a one-shot result:
 * take_activated or take_outcome returns it once and then returns nothing. Each fixture rebuilds
 * its widget in SetUp, so tests never share state.
 */
#include <gtest/gtest.h>

#include "kavra_ui/widget/autocomplete.h"
#include "kavra_ui/widget/context_menu.h"
#include "widget_fixture.h"

namespace {

using namespace widget_test;
using kavra_ui::input::NamedKey;
using kavra_ui::widget::Autocomplete;
using kavra_ui::widget::ContextMenu;
using kavra_ui::widget::ContextMenuItem;
namespace ac = kavra_ui::widget::autocomplete;

class ContextMenuTest : public ::testing::Test {
 protected:
  // Four items with empty actions, which the tests address by index 0..3.
  void SetUp() override {
    for (const char* label : {"Attribution", "Offline maps", "Licenses", "Float navigation"}) {
      menu.push_item(ContextMenuItem::new_item(label, [] {}));
    }
  }
  // Returns the centre of item i's rect in the menu's own coordinates.
  kavra_ui::scene::Point centre_of(std::size_t i) const {
    const auto r = menu.item_rect(i);
    return {(r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2};
  }
  ContextMenu menu;
};

TEST_F(ContextMenuTest, OpenAtReportsItsRectangleSoASecondOpeningCanAlignACorner) {
  menu.open_at(1264, 754);
  const auto first = menu.rect();
  EXPECT_EQ(first.x0, 1264);
  EXPECT_EQ(first.y0, 754);
  EXPECT_GT(first.width(), 0);
  EXPECT_GT(first.height(), 4 * ContextMenu::row_height);
  // The size does not change between openings, so reopening at the first origin minus width, and
  // minus height plus 6, puts the bottom-right corner at x1 = 1264 and y1 = 754 - 6 = 748.
  menu.open_at(1264 - first.width(), 754 - first.height() - 6);
  EXPECT_DOUBLE_EQ(menu.rect().x1, 1264);
  EXPECT_DOUBLE_EQ(menu.rect().y1, 748);
  EXPECT_TRUE(menu.is_open());
}

TEST_F(ContextMenuTest, PointerHoverAndClickActivateByIndexAndClose) {
  menu.open_at(100, 100);
  const auto p = centre_of(2);
  // With scale 2.0 the doubled centre is divided back down, so it lands on item 2.
  EXPECT_TRUE(deliver(menu, move(p.x * 2, p.y * 2), {}, 2.0)) << "positions arrive in physical pixels";
  EXPECT_EQ(menu.hovered(), 2u);
  EXPECT_TRUE(deliver(menu, press()));
  // take_activated returns the index once and clears it, and the activation also closes the menu.
  EXPECT_EQ(menu.take_activated(), 2u);
  EXPECT_FALSE(menu.take_activated()) << "taken once";
  EXPECT_FALSE(menu.is_open());
}

TEST_F(ContextMenuTest, KeyboardMovesWrapsAndActivates) {
  menu.open_at(0, 0);
  deliver(menu, key(NamedKey::ArrowUp));
  // With nothing hovered, Up wraps to the last item, 3. Two Downs then go 3 to 0 to 1.
  EXPECT_EQ(menu.hovered(), 3u) << "Up from nothing wraps to the last item";
  deliver(menu, key(NamedKey::ArrowDown));
  deliver(menu, key(NamedKey::ArrowDown));
  EXPECT_EQ(menu.hovered(), 1u);
  deliver(menu, key(NamedKey::Enter));
  EXPECT_EQ(menu.take_activated(), 1u);
}

TEST_F(ContextMenuTest, PressOutsideAndEscapeCloseWithoutActivating) {
  menu.open_at(100, 100);
  deliver(menu, move(10, 10));
  // A press outside the menu is still consumed, so deliver returns true, but it closes the menu
  // without activating anything.
  EXPECT_TRUE(deliver(menu, press()));
  EXPECT_FALSE(menu.is_open());
  EXPECT_FALSE(menu.take_activated());
  menu.open_at(100, 100);
  EXPECT_TRUE(deliver(menu, key(NamedKey::Escape)));
  EXPECT_FALSE(menu.is_open());
  EXPECT_FALSE(menu.take_activated());
  EXPECT_FALSE(deliver(menu, press())) << "a closed menu takes nothing";
}

TEST_F(ContextMenuTest, PressOnThePaddingActivatesNothing) {
  menu.open_at(100, 100);
  // A point 2 inside the top-left corner lies in the padding above the first row. The press is
  // consumed, nothing activates and the menu stays open.
  deliver(menu, move(menu.rect().x0 + 2, menu.rect().y0 + 2));
  EXPECT_TRUE(deliver(menu, press()));
  EXPECT_FALSE(menu.take_activated());
  EXPECT_TRUE(menu.is_open());
}

class AutocompleteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The field has "Mün" typed and three suggestions open, with none highlighted yet.
    field.apply_layout_external({20, 20, 320, 56});
    field.set_text("Mün");
    field.begin_edit();
    field.set_suggestions_open({{"München", "Bayern"}, {"Münster", std::nullopt}, {"Müncheberg", "Brandenburg"}});
  }
  Autocomplete field{"maps_download_search", "Search a city or place to download", 14.0f};
};

TEST_F(AutocompleteTest, KeyboardChoosesTheHighlightedSuggestion) {
  EXPECT_TRUE(field.suggestions_shown());
  deliver(field, key(NamedKey::ArrowDown));
  deliver(field, key(NamedKey::ArrowDown));
  deliver(field, key(NamedKey::ArrowDown));
  deliver(field, key(NamedKey::ArrowDown));
  // Four Downs from nothing go 0, 1, 2 and then stay at 2, unlike the menu, which wraps. The Up
  // then moves to row 1, "Münster".
  EXPECT_EQ(field.highlighted(), 2u) << "Down stops at the last row";
  deliver(field, key(NamedKey::ArrowUp));
  deliver(field, key(NamedKey::Enter));
  EXPECT_EQ(field.take_outcome(), ac::Outcome{ac::outcome::Chosen{"Münster"}});
  EXPECT_FALSE(field.take_outcome());
}

TEST_F(AutocompleteTest, PointerChoosesTheRowUnderIt) {
  const auto r = field.row_rect(0);
  // A pointer 5 inside row 0 highlights that row.
  deliver(field, move(r.x0 + 5, r.y0 + 5));
  EXPECT_EQ(field.highlighted(), 0u);
  EXPECT_TRUE(deliver(field, press()));
  EXPECT_EQ(field.take_outcome(), ac::Outcome{ac::outcome::Chosen{"München"}});
}

TEST_F(AutocompleteTest, EnterWithoutHighlightSubmitsAndEscapeCancels) {
  deliver(field, key(NamedKey::Enter));
  // With no highlight, Enter submits the typed text as it stands. Escape then gives Cancelled.
  EXPECT_EQ(field.take_outcome(), ac::Outcome{ac::outcome::Submitted{"Mün"}});
  deliver(field, key(NamedKey::Escape));
  EXPECT_EQ(field.take_outcome(), ac::Outcome{ac::outcome::Cancelled{}});
}

TEST_F(AutocompleteTest, TypingEditsTheTextAndClosedFieldIgnoresKeys) {
  deliver(field, text("s"));
  EXPECT_EQ(field.text(), "Müns");
  field.close();
  EXPECT_FALSE(field.suggestions_shown());
  // After close, text and keys are declined and the text stays "Müns".
  EXPECT_FALSE(deliver(field, text("x")));
  EXPECT_FALSE(deliver(field, key(NamedKey::Enter)));
  EXPECT_EQ(field.text(), "Müns");
  EXPECT_FALSE(field.take_outcome());
}

TEST_F(AutocompleteTest, EmptySuggestionListShowsNothing) {
  // An empty list hides the suggestions, and Down highlights nothing.
  field.set_suggestions_open({});
  EXPECT_FALSE(field.suggestions_shown());
  deliver(field, key(NamedKey::ArrowDown));
  EXPECT_FALSE(field.highlighted());
}

}  // namespace
