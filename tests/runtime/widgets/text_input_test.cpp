/*
 * Drives a TextInput with key, text and pointer events through the deliver helper and checks its
 * text, caret, selection and dirty and submitted flags. Caret and selection are byte offsets into
 * UTF-8 text, so a multibyte character moves them by more than one. Each parameterised case starts
 * focused, with an in-memory clipboard and its initial text, and sends End before applying its
 * steps with their modifiers. The remaining tests cover unfocused input, set_text and the caret,
 * pasting from an empty clipboard, and drawing of a very long text.
 */
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "kavra_ui/text/text_renderer.h"
#include "kavra_ui/theme/theme.h"
#include "kavra_ui/widget/contexts.h"
#include "kavra_ui/widget/text_input.h"
#include "widget_fixture.h"

namespace {

using namespace widget_test;
using kavra_ui::input::Modifiers;
using kavra_ui::input::NamedKey;
using kavra_ui::widget::MemoryClipboard;
using kavra_ui::widget::TextInput;

struct Step {
  input::Event event;
  Modifiers mods{};
};

// The designated initialisers set one flag, and every other modifier keeps its default.
Modifiers shift() { return {.shift = true}; }
Modifiers ctrl() { return {.control = true}; }
Modifiers ctrl_shift() { return {.shift = true, .control = true}; }

struct EditCase {
  std::string name;
  std::string initial;
  std::vector<Step> steps;
  std::string text;
  std::size_t caret;
  // Each expected pair is listed with the low offset first whatever the direction of selection,
  // for example {1, 6} after two shift-lefts.
  std::pair<std::size_t, std::size_t> selection;
  bool dirty;
  bool submitted;
};

class TextInputEditing : public ::testing::TestWithParam<EditCase> {};

TEST_P(TextInputEditing, KeysAndTextGiveTextCaretSelectionAndFlags) {
  const auto& c = GetParam();
  auto input = TextInput::local().with_kind(2);
  input.set_clipboard(std::make_shared<MemoryClipboard>());
  input.set_text(c.initial);
  input.focused = true;
  // End moves the caret past the initial text first, and cases with no edit still expect dirty to
  // be false, so set_text followed by End is not an edit.
  deliver(input, key(NamedKey::End));
  for (const auto& step : c.steps) deliver(input, step.event, step.mods);
  // A line break in typed text becomes a space ("a\nb" becomes "a b"). The invalid byte 0xff
  // becomes the three-byte U+FFFD, so "a\xff" ends up 4 bytes long with the caret at 4.
  EXPECT_EQ(input.text(), c.text);
  // "aé€" ends at byte 6 (1 + 2 + 3), and two shift-lefts step over € and then é to byte 1.
  // Ctrl+Backspace on "Café Müller" removes "Müller" and leaves "Café ", which is 6 bytes because
  // é takes two.
  EXPECT_EQ(input.caret(), c.caret);
  // Ctrl+Shift+Left on "ab cd" selects the last word, {3, 5}. In "€1", Shift+Right from Home
  // selects the 3-byte €; cutting leaves "1", and pasting at the end gives "1€" with the caret at
  // 4.
  EXPECT_EQ(input.selection(), c.selection);
  // take_dirty returns the changed text once, so the second call below must be empty.
  EXPECT_EQ(input.take_dirty().has_value(), c.dirty);
  EXPECT_FALSE(input.take_dirty().has_value()) << "the dirty text is taken once";
  // Enter sets submitted without marking the text dirty, and Escape sets neither.
  EXPECT_EQ(input.submitted, c.submitted);
}

// "é" is two bytes, "€" three, "𝄞" four.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextInputEditing,
    ::testing::Values(
        EditCase{"typing", "", {{text("ab")}, {text("c")}}, "abc", 3, {3, 3}, true, false},
        EditCase{"ime_text_multibyte", "", {{text("Mü")}, {text("n")}}, "Mün", 4, {4, 4}, true, false},
        EditCase{"backspace_multibyte",
                 "Mün",
                 {{key(NamedKey::ArrowLeft)}, {key(NamedKey::Backspace)}},
                 "Mn",
                 1,
                 {1, 1},
                 true,
                 false},
        EditCase{"backspace_four_byte", "a𝄞", {{key(NamedKey::Backspace)}}, "a", 1, {1, 1}, true, false},
        EditCase{"delete_forward_multibyte",
                 "€x",
                 {{key(NamedKey::Home)}, {key(NamedKey::Delete)}},
                 "x",
                 0,
                 {0, 0},
                 true,
                 false},
        EditCase{"backspace_at_start_is_no_edit",
                 "ab",
                 {{key(NamedKey::Home)}, {key(NamedKey::Backspace)}},
                 "ab",
                 0,
                 {0, 0},
                 false,
                 false},
        EditCase{"home_insert", "bc", {{key(NamedKey::Home)}, {text("a")}}, "abc", 1, {1, 1}, true, false},
        EditCase{"shift_left_selects_characters",
                 "aé€",
                 {{key(NamedKey::ArrowLeft), shift()}, {key(NamedKey::ArrowLeft), shift()}},
                 "aé€",
                 1,
                 {1, 6},
                 false,
                 false},
        EditCase{"typing_replaces_selection",
                 "hello",
                 {{key(NamedKey::Home), shift()}, {text("x")}},
                 "x",
                 1,
                 {1, 1},
                 true,
                 false},
        EditCase{"left_collapses_selection",
                 "hello",
                 {{key(NamedKey::Home), shift()}, {key(NamedKey::ArrowLeft)}},
                 "hello",
                 0,
                 {0, 0},
                 false,
                 false},
        EditCase{"word_left",
                 "foo bar  baz",
                 {{key(NamedKey::ArrowLeft), ctrl()}, {key(NamedKey::ArrowLeft), ctrl()}},
                 "foo bar  baz",
                 4,
                 {4, 4},
                 false,
                 false},
        EditCase{"word_right_from_home",
                 "foo bar",
                 {{key(NamedKey::Home)}, {key(NamedKey::ArrowRight), ctrl()}},
                 "foo bar",
                 3,
                 {3, 3},
                 false,
                 false},
        EditCase{
            "word_backspace", "Café Müller", {{key(NamedKey::Backspace), ctrl()}}, "Café ", 6, {6, 6}, true, false},
        EditCase{"select_word_shift_ctrl",
                 "ab cd",
                 {{key(NamedKey::ArrowLeft), ctrl_shift()}},
                 "ab cd",
                 3,
                 {3, 5},
                 false,
                 false},
        EditCase{
            "select_all_delete", "München", {{chr("a"), ctrl()}, {key(NamedKey::Delete)}}, "", 0, {0, 0}, true, false},
        EditCase{"copy_paste",
                 "ab",
                 {{chr("a"), ctrl()}, {chr("c"), ctrl()}, {key(NamedKey::End)}, {chr("v"), ctrl()}},
                 "abab",
                 4,
                 {4, 4},
                 true,
                 false},
        EditCase{"cut_paste_multibyte",
                 "€1",
                 {{key(NamedKey::Home)},
                  {key(NamedKey::ArrowRight), shift()},
                  {chr("x"), ctrl()},
                  {key(NamedKey::End)},
                  {chr("v"), ctrl()}},
                 "1€",
                 4,
                 {4, 4},
                 true,
                 false},
        EditCase{"paste_line_breaks_become_spaces", "", {{text("a\nb")}}, "a b", 3, {3, 3}, true, false},
        EditCase{"enter_submits", "q", {{key(NamedKey::Enter)}}, "q", 1, {1, 1}, false, true},
        EditCase{"escape_left_to_caller", "q", {{key(NamedKey::Escape)}}, "q", 1, {1, 1}, false, false},
        EditCase{"invalid_utf8_replaced", "", {{text("a\xff")}}, "a\xEF\xBF\xBD", 4, {4, 4}, true, false}),
    [](const auto& info) { return info.param.name; });

// Without focus, text and Enter are declined and leave both the text and submitted unchanged.
TEST(TextInput, IgnoresKeysAndTextWithoutFocus) {
  auto input = TextInput::local();
  EXPECT_FALSE(deliver(input, text("a")));
  EXPECT_FALSE(deliver(input, key(NamedKey::Enter)));
  EXPECT_EQ(input.text(), "");
  EXPECT_FALSE(input.submitted);
}

// Setting the same text again keeps the caret at 0 after Home. A different text puts the caret at
// its end, byte 3 for "Mü" (one byte for M, two for ü). set_text never marks the field dirty, but
// typing afterwards does, and take_dirty returns the whole text "Mün".
TEST(TextInput, SetTextIsNotAnEditAndTypingContinuesIt) {
  auto input = TextInput::local();
  input.focused = true;
  input.set_text("M€");
  deliver(input, key(NamedKey::Home));
  input.set_text("M€");
  EXPECT_EQ(input.caret(), 0u) << "the same text leaves the caret alone";
  input.set_text("Mü");
  EXPECT_EQ(input.caret(), 3u);
  EXPECT_FALSE(input.take_dirty());
  deliver(input, text("n"));
  EXPECT_EQ(input.take_dirty(), "Mün");
}

TEST(TextInput, PasteFromEmptyClipboardChangesNothing) {
  auto input = TextInput::local();
  input.set_clipboard(std::make_shared<MemoryClipboard>());
  input.focused = true;
  // Ctrl+V is consumed even when the clipboard is empty, but it edits nothing.
  EXPECT_TRUE(deliver(input, chr("v"), ctrl()));
  EXPECT_FALSE(input.take_dirty());
}

// A pasted text of any length: the field lays out and draws only the part around the caret,
// and the caret still lands where the pointer presses.
TEST(TextInput, ALongTextDrawsOnlyWhatTheFieldShows) {
  auto input = TextInput::local();
  input.set_clipboard(std::make_shared<MemoryClipboard>());
  input.apply_layout_external({0, 0, 300, 40});
  input.focused = input.focus_visible = true;
  std::string pasted;
  // Builds a text of at least 200000 bytes from numbered words, where "ß" counts as two bytes.
  for (int i = 0; pasted.size() < 200000; ++i) pasted += "Straße " + std::to_string(i) + " ";
  // One Text event carries the whole text, and with no line breaks it is inserted verbatim.
  deliver(input, text(pasted));
  ASSERT_EQ(input.text(), pasted);

  kavra_ui::text::TextRenderer renderer;
  const kavra_ui::widget::PresenceCtx presence;
  // Each call draws into a fresh scene and returns the strings of its TextOps.
  const auto drawn = [&] {
    kavra_ui::scene::Scene scene;
    input.draw(scene, {}, renderer, kavra_ui::theme::Theme::light(), presence);
    std::vector<std::string> runs;
    for (const auto& e : scene.elements()) {
      if (const auto* t = std::get_if<kavra_ui::scene::TextOp>(&e)) runs.push_back(t->text->text());
    }
    return runs;
  };
  auto runs = drawn();
  // A single run under 4096 bytes that is a suffix of the pasted text, because the caret sits at
  // the end.
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_LT(runs[0].size(), 4096u);
  EXPECT_TRUE(pasted.ends_with(runs[0])) << "the caret is at the end";

  deliver(input, key(NamedKey::Home));
  runs = drawn();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_LT(runs[0].size(), 4096u);
  EXPECT_TRUE(pasted.starts_with(runs[0]));
  // A press near the left edge puts the caret at byte 0. A press near the right edge of the
  // 300-wide field lands inside the visible part, above 10 and below 200 bytes, not at the end of
  // the text.
  deliver(input, move(2, 20));
  deliver(input, press());
  deliver(input, release());
  EXPECT_EQ(input.caret(), 0u);
  deliver(input, move(299, 20));
  deliver(input, press());
  deliver(input, release());
  EXPECT_GT(input.caret(), 10u);
  EXPECT_LT(input.caret(), 200u) << "a position inside the field, not the end of the text";
}

}  // namespace
