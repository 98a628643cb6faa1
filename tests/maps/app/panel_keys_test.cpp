// Keys and presses of the search box and the endpoint editor.
#include <gtest/gtest.h>

#include <chrono>

#include "app_harness.h"

namespace maps::app {
namespace {

using kavra_ui::input::Event;
using kavra_ui::input::EventContext;
using kavra_ui::input::Key;
using kavra_ui::input::NamedKey;
using kavra_ui::input::PointerButton;
using kavra_ui::input::Text;
using namespace std::chrono_literals;

// The frozen clock used as app.now, so deadlines can be compared exactly, for example kNow +
// 280ms.
const Instant kNow = Instant{} + 1000s;

// Builds a pressed, non-repeating key event for a named key with no character.
Event named(NamedKey key) { return Key{.named = key, .character = {}, .pressed = true, .repeat = false}; }

class PanelKeys : public ::testing::Test {
 protected:
  // Replaces the app's clock so every deadline is measured from kNow.
  PanelKeys() : app(make_app()) {
    app.now = [] { return kNow; };
  }

  // Both names contain "mar" ignoring case, which is why typing "Mar" lists both places, with
  // Marienplatz first.
  static MapsApp make_app() {
    MapModel model = default_model();
    model.places = {new_place("marienplatz", "Marienplatz", PlaceCategory::Landmark, "Altstadt", 48.1374, 11.5755),
                    new_place("markt", "Viktualienmarkt", PlaceCategory::Shop, "", 48.1351, 11.5763)};
    return testing::app_of(std::move(model));
  }

  // Each call sends the whole string as one Text event with a fresh context.
  void type(std::string_view text) {
    EventContext ctx;
    app.search_box_key(Text{std::string(text)}, ctx, state);
  }

  // Returns the editor's event, so tests can check which alternative of the variant came back.
  EndpointEvent endpoint_key(const Event& event) {
    EventContext ctx;
    return app.endpoint_editor_key(event, ctx);
  }

  // Moves the pointer first, because the press reads app.pointer. nullopt means the press fell
  // outside every recorded hit.
  std::optional<EndpointEvent> press_at(double x, double y) {
    app.pointer = {x, y};
    EventContext ctx;
    return app.endpoint_editor_press(PointerButton{.button = 0, .pressed = true}, ctx);
  }

  MapsApp app;
  kavra_ui::app::State state;
};

// A closed box does not consume the key (false) and leaves the query as it was.
TEST_F(PanelKeys, ClosedSearchBoxTakesNoKeys) {
  EventContext ctx;
  EXPECT_FALSE(app.search_box_key(Text{"m"}, ctx, state));
  EXPECT_EQ(app.model.query, "");
}

// Typing sets the query, fills the dropdown from the known places and arms the remote search 280ms
// after now.
TEST_F(PanelKeys, TypingSearchesKnownPlacesAndArmsTheRemoteSearch) {
  app.search_box.open = true;
  type("Mar");
  EXPECT_EQ(app.model.query, "Mar");
  ASSERT_EQ(app.search_box.results.size(), 2u);
  EXPECT_EQ(app.search_box.results[0].id, "marienplatz");
  EXPECT_EQ(app.search_box.deadline, kNow + 280ms);
  EXPECT_TRUE(app.search_box.open);
}

// Whitespace is kept in the query as typed. It still counts as blank, though: the rows are emptied
// and the armed deadline is dropped, while the box stays open.
TEST_F(PanelKeys, BlankTypingEmptiesTheListAndCancelsTheRemoteSearch) {
  app.search_box.open = true;
  app.search_box.results = app.model.places;
  app.search_box.deadline = kNow + 100ms;
  type("  ");
  EXPECT_EQ(app.model.query, "  ");
  EXPECT_TRUE(app.search_box.results.empty());
  EXPECT_FALSE(app.search_box.deadline.has_value());
  EXPECT_TRUE(app.search_box.open);
}

// Escape is consumed. It closes the box, drops its rows and any deadline, and keeps the typed
// query.
TEST_F(PanelKeys, EscapeClosesTheDropdownAndForgetsItsRows) {
  app.search_box.open = true;
  type("Markt");
  ASSERT_FALSE(app.search_box.results.empty());
  EventContext ctx;
  EXPECT_TRUE(app.search_box_key(named(NamedKey::Escape), ctx, state));
  EXPECT_FALSE(app.search_box.open);
  EXPECT_TRUE(app.search_box.results.empty());
  EXPECT_FALSE(app.search_box.deadline.has_value());
  EXPECT_EQ(app.model.query, "Markt");
}

// Enter closes the dropdown. The input's submitted flag reads false afterwards even though Enter
// was pressed, and the query is kept.
TEST_F(PanelKeys, EnterClosesTheDropdownAndCommitsTheQuery) {
  app.search_box.open = true;
  type("Markt");
  EventContext ctx;
  EXPECT_TRUE(app.search_box_key(named(NamedKey::Enter), ctx, state));
  EXPECT_FALSE(app.search_box.open);
  EXPECT_FALSE(app.search_box.input.submitted);
  EXPECT_EQ(app.model.query, "Markt");
}

// With no active field, keys yield Nothing and no text is stored.
TEST_F(PanelKeys, EndpointKeysWithoutAnActiveFieldDoNothing) {
  EXPECT_TRUE(std::holds_alternative<endpoint_event::Nothing>(endpoint_key(Text{"a"})));
  EXPECT_EQ(app.endpoint_editor.origin_text, "");
}

// Edited carries the text untrimmed (" Ma") while Submitted carries it trimmed ("Ma"). Enter also
// cancels the deadline and clears the submitted flag, but editing stays on the same field.
TEST_F(PanelKeys, EndpointTypingRaisesEditedAndArmsTheDeadlineForNonBlankText) {
  begin_endpoint_edit(app.endpoint_editor, EndpointField::Origin);
  const auto edited = endpoint_key(Text{" Ma"});
  const auto* e = std::get_if<endpoint_event::Edited>(&edited);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->text, " Ma");
  EXPECT_EQ(e->field, EndpointField::Origin);
  EXPECT_EQ(app.endpoint_editor.origin_text, " Ma");
  EXPECT_EQ(app.endpoint_editor.deadline, kNow + 280ms);

  const auto submitted = endpoint_key(named(NamedKey::Enter));
  const auto* s = std::get_if<endpoint_event::Submitted>(&submitted);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->text, "Ma");
  EXPECT_EQ(s->field, EndpointField::Origin);
  EXPECT_FALSE(app.endpoint_editor.deadline.has_value());
  EXPECT_FALSE(app.endpoint_editor.origin_input.submitted);
  EXPECT_EQ(app.endpoint_editor.active, EndpointField::Origin);
}

// Blank text cancels a deadline that was already armed. Enter then submits the trimmed text, which
// is empty.
TEST_F(PanelKeys, EndpointBlankTypingArmsNoDeadlineAndEnterSubmitsTheEmptyText) {
  begin_endpoint_edit(app.endpoint_editor, EndpointField::Destination);
  app.endpoint_editor.deadline = kNow;
  const auto edited = endpoint_key(Text{"  "});
  const auto* e = std::get_if<endpoint_event::Edited>(&edited);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->text, "  ");
  EXPECT_EQ(e->field, EndpointField::Destination);
  EXPECT_FALSE(app.endpoint_editor.deadline.has_value());
  const auto submitted = endpoint_key(named(NamedKey::Enter));
  const auto* s = std::get_if<endpoint_event::Submitted>(&submitted);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->text, "");
}

// Escape yields Nothing, ends editing, drops the deadline and takes focus from the origin input.
TEST_F(PanelKeys, EndpointEscapeEndsEditing) {
  begin_endpoint_edit(app.endpoint_editor, EndpointField::Origin);
  app.endpoint_editor.deadline = kNow;
  EXPECT_TRUE(std::holds_alternative<endpoint_event::Nothing>(endpoint_key(named(NamedKey::Escape))));
  EXPECT_EQ(app.endpoint_editor.active, EndpointField::None);
  EXPECT_FALSE(app.endpoint_editor.deadline.has_value());
  EXPECT_FALSE(app.endpoint_editor.origin_input.focused);
}

// The hit list as the directions panel and the suggestion dropdown record it: the two cards
// and the swap button, then the dropdown's card under the origin field and its two rows.
class EndpointPress : public PanelKeys {
 protected:
  // The hits overlap: the Absorb card covers the destination card and both suggestion rows. The
  // row at index 5 points past the one-entry origin_suggestions list. The tests below show which
  // hit decides at each point.
  EndpointPress() {
    auto& editor = app.endpoint_editor;
    editor.hits = {
        {.rect = {0, 0, 200, 40}, .kind = EndpointHitKind::Field, .field = 0, .suggestion = 0},
        {.rect = {0, 48, 200, 88}, .kind = EndpointHitKind::Field, .field = 1, .suggestion = 0},
        {.rect = {208, 20, 240, 68}, .kind = EndpointHitKind::Swap, .field = 0, .suggestion = 0},
        {.rect = {0, 40, 200, 140}, .kind = EndpointHitKind::Absorb, .field = 0, .suggestion = 0},
        {.rect = {0, 44, 200, 84}, .kind = EndpointHitKind::Suggestion, .field = 0, .suggestion = 0},
        {.rect = {0, 92, 200, 132}, .kind = EndpointHitKind::Suggestion, .field = 0, .suggestion = 5},
    };
    // Editing begins before the texts are set.
    begin_endpoint_edit(editor, EndpointField::Origin);
    editor.origin_text = "Mari";
    editor.origin_suggestions = {app.model.places[0]};
    editor.destination_text = "Old destination";
    editor.destination_suggestions = {app.model.places[1]};
    // The search box is open with rows, so each test can see whether a press closes it.
    app.search_box.open = true;
    app.search_box.results = app.model.places;
  }
};

TEST_F(EndpointPress, OutsideEveryHitIsNotTheEditors) {
  // (300, 300) misses every hit. The editor reports nullopt, so the press is left to others and
  // the search box stays open.
  EXPECT_FALSE(press_at(300, 300).has_value());
  EXPECT_TRUE(app.search_box.open);
}

TEST_F(EndpointPress, ChoosingASuggestionEndsEditing) {
  // (100, 60) lies inside the destination card, the Absorb card and the first row. Chosen comes
  // back for the origin field, so the row decides. Choosing clears the suggestions, ends editing
  // and closes the search box along with its rows.
  const auto event = press_at(100, 60);
  ASSERT_TRUE(event.has_value());
  const auto* chosen = std::get_if<endpoint_event::Chosen>(&*event);
  ASSERT_NE(chosen, nullptr);
  EXPECT_EQ(chosen->place.id, "marienplatz");
  EXPECT_EQ(chosen->field, EndpointField::Origin);
  EXPECT_TRUE(app.endpoint_editor.origin_suggestions.empty());
  EXPECT_EQ(app.endpoint_editor.active, EndpointField::None);
  EXPECT_FALSE(app.search_box.open);
  EXPECT_TRUE(app.search_box.results.empty());
}

TEST_F(EndpointPress, SuggestionIndexPastTheListIsIgnored) {
  // (100, 100) hits the Absorb card and the row at index 5. With only one suggestion it yields
  // Nothing and editing goes on, yet the search box is still closed.
  const auto event = press_at(100, 100);
  ASSERT_TRUE(event.has_value());
  EXPECT_TRUE(std::holds_alternative<endpoint_event::Nothing>(*event));
  EXPECT_EQ(app.endpoint_editor.active, EndpointField::Origin);
  EXPECT_EQ(app.endpoint_editor.origin_suggestions.size(), 1u);
  EXPECT_FALSE(app.search_box.open);
}

TEST_F(EndpointPress, PressBetweenSuggestionRowsIsSwallowed) {
  // y = 88 falls between the rows (84 and 92), so the Absorb card swallows the press as Nothing
  // and editing continues.
  const auto event = press_at(100, 88);
  ASSERT_TRUE(event.has_value());
  EXPECT_TRUE(std::holds_alternative<endpoint_event::Nothing>(*event));
  EXPECT_EQ(app.endpoint_editor.active, EndpointField::Origin);
}

TEST_F(EndpointPress, SwapEndsEditing) {
  // (220, 30) lies only inside the swap button.
  const auto event = press_at(220, 30);
  ASSERT_TRUE(event.has_value());
  EXPECT_TRUE(std::holds_alternative<endpoint_event::Swap>(*event));
  EXPECT_EQ(app.endpoint_editor.active, EndpointField::None);
}

TEST_F(EndpointPress, TappingTheOtherCardMovesEditingThereAndKeepsTheFirstText) {
  app.endpoint_editor.hits.resize(3);  // no dropdown over the destination card
  // With only the two cards and the swap button left, (100, 60) hits the destination card. Editing
  // moves there with empty text, dropping "Old destination" and its suggestions. The origin keeps
  // "Mari", focus follows the active field, and the search box closes.
  const auto event = press_at(100, 60);
  ASSERT_TRUE(event.has_value());
  const auto* edited = std::get_if<endpoint_event::Edited>(&*event);
  ASSERT_NE(edited, nullptr);
  EXPECT_EQ(edited->text, "");
  EXPECT_EQ(edited->field, EndpointField::Destination);
  const auto& editor = app.endpoint_editor;
  EXPECT_EQ(editor.active, EndpointField::Destination);
  EXPECT_EQ(editor.destination_text, "");
  EXPECT_TRUE(editor.destination_suggestions.empty());
  EXPECT_EQ(editor.origin_text, "Mari");
  EXPECT_TRUE(editor.destination_input.focused);
  EXPECT_FALSE(editor.origin_input.focused);
  EXPECT_FALSE(app.search_box.open);
}

}  // namespace
}  // namespace maps::app
