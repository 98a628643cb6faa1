// The text a keystroke types after its key press ran a shortcut is not delivered; every other
// text is.

#include "kavra_ui/input/shortcut_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kavra_ui::input {
namespace {

// One event as the window hands it over, with what the application answered for it.
struct Step {
  Event event;
  // What the application answered for this event, passed on to the filter through EventContext.
  bool shortcut = false;
};

Step press(std::string character, bool shortcut) {
  Key key;
  key.character = std::move(character);
  return {key, shortcut};
}
// A release is a key whose pressed flag is false.
Step release(std::string character) {
  Key key;
  key.character = std::move(character);
  key.pressed = false;
  return {key, false};
}
Step named(NamedKey name, bool shortcut) {
  Key key;
  key.named = name;
  return {key, shortcut};
}
Step text(std::string typed) { return {Text{std::move(typed)}, false}; }

struct Case {
  const char* name;
  std::vector<Step> steps;
  std::vector<std::string> delivered;
};

class ShortcutText : public ::testing::TestWithParam<Case> {};

// Uses the filter the way a window would: it asks admits before delivering, then reports the event
// with the application's answer through seen. Only admitted events are reported, and only Text
// events are collected.
TEST_P(ShortcutText, DeliversOnlyTypingText) {
  ShortcutTextFilter filter;
  std::vector<std::string> delivered;
  for (const Step& step : GetParam().steps) {
    if (!filter.admits(step.event)) continue;
    if (const auto* typed = std::get_if<Text>(&step.event)) delivered.push_back(typed->text);
    EventContext ctx;
    ctx.shortcut = step.shortcut;
    filter.seen(step.event, ctx);
  }
  EXPECT_EQ(delivered, GetParam().delivered);
}

// Only the first text after a shortcut press is dropped. A release in between ends the dropping,
// each repeated shortcut press drops its own text, and a shortcut on a named key with no text does
// not swallow later typing.
INSTANTIATE_TEST_SUITE_P(
    Keystrokes, ShortcutText,
    ::testing::Values(
        Case{"shortcut_then_typing",
             {press("/", true), text("/"), release("/"), press("a", false), text("a"), release("a")},
             {"a"}},
        Case{"plain_key_press_keeps_its_text", {press("a", false), text("a")}, {"a"}},
        Case{"only_the_next_text", {press("/", true), text("/"), text("x")}, {"x"}},
        Case{"text_after_the_release_is_typing", {press("/", true), release("/"), text("/")}, {"/"}},
        Case{"repeats_each_drop_their_own", {press("+", true), text("+"), press("+", true), text("+")}, {}},
        Case{"shortcut_without_text", {named(NamedKey::Escape, true), press("b", false), text("b")}, {"b"}},
        Case{"text_alone", {text("é")}, {"é"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kavra_ui::input
