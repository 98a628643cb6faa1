/*
 * Tests how the maps shell runs named actions. It covers the ordered action id list, which input
 * forms (None, Plain, WithArgs) reach which action, and how argument bytes are decoded as a JSON
 * string, with the reader's own error text on failure. It then covers the token-bound invocation
 * path, where a locate is accepted for one token and its result is handed back only to that token.
 * Last come control activation by id and the semantic control list with its bounds. Every test
 * works on the app and state held by ShellFixture.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

#include "kavra_ui/a11y/access_node.h"
#include "kavra_ui/sync/channel.h"
#include "model/json_forms.h"
#include "shell_fixture.h"

namespace maps::app {
namespace {

namespace pc = panel_command;
using kavra_ui::app::ActionInput;
using kavra_ui::app::ActionOutcome;
using kavra_ui::app::Activation;
using kavra_ui::app::InvocationOutcome;
using kavra_ui::app::InvocationToken;
using testing::ShellFixture;

// Views the characters of text as unsigned bytes without copying, so the span is valid only while
// the text's storage lives; the string literals and the test parameters used here outlive each
// call.
std::span<const std::uint8_t> bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

class ShellActionTest : public ShellFixture {
 protected:
  // Always sends the WithArgs form, so the Plain and None forms are exercised by calling
  // handle_action directly.
  ActionOutcome act(std::string_view id, std::string_view args) {
    return app.handle_action(ActionInput::WithArgs, id, bytes(args), state);
  }
  // Stores only the receiving half of a fresh channel; the pair holding the sending half is a
  // temporary and is destroyed at the end of the statement. The tests use this to make a location
  // request look as if it is still running.
  void hold_location_channel() { app.location_rx.emplace(kavra_ui::sync::channel<LocationOutcome>().second); }
};

// Compares the whole vector, so adding, removing or reordering any action id fails here.
TEST_F(ShellActionTest, SevenActionIdsInOrder) {
  EXPECT_EQ(app.action_ids(),
            (std::vector<std::string>{"maps.locate", "maps.search", "maps.toggle-traffic", "maps.open-place",
                                      "maps.directions", "maps.open-poi", "maps.directions-poi"}));
}

// locate answers only to Plain input and search only to arguments; an id that no action owns is
// not handled rather than failed.
TEST_F(ShellActionTest, InputFormsDecideWhatRuns) {
  EXPECT_EQ(app.handle_action(ActionInput::None, "maps.locate", {}, state), ActionOutcome::not_handled());
  EXPECT_EQ(app.handle_action(ActionInput::Plain, "maps.search", {}, state), ActionOutcome::not_handled());
  EXPECT_EQ(act("maps.locate", "\"x\""), ActionOutcome::not_handled());
  EXPECT_EQ(act("maps.unknown", "\"x\""), ActionOutcome::not_handled());
  EXPECT_EQ(app.handle_action(ActionInput::Plain, "maps.locate", {}, state), ActionOutcome::handled());
  // With a receiver held, the same Plain locate that was just handled now fails with the
  // in-progress message.
  hold_location_channel();
  EXPECT_EQ(app.handle_action(ActionInput::Plain, "maps.locate", {}, state),
            ActionOutcome::failed("A location request is already in progress"));
}

// name labels the generated test instance; args are the raw bytes passed as the action's argument.
struct BadArgsCase {
  const char* name;
  std::string args;
};

class BadArgsTest : public ShellActionTest, public ::testing::WithParamInterface<BadArgsCase> {};

// The expected text is produced by decoding the same bytes with from_json_bytes<std::string>, so
// the test follows the JSON reader's wording instead of fixing it. The ASSERT guards that each
// case really fails to decode, and the final check shows a failed decode leaves the query as
// sample_model has it.
TEST_P(BadArgsTest, GiveTheJsonReadersErrorText) {
  const auto expected = from_json_bytes<std::string>(bytes(GetParam().args));
  ASSERT_FALSE(expected.has_value());
  const ActionOutcome outcome = act("maps.search", GetParam().args);
  EXPECT_EQ(outcome.kind, ActionOutcome::Kind::Error);
  EXPECT_EQ(outcome.error, expected.error().to_string());
  EXPECT_NE(outcome.error.find(" at line "), std::string::npos);
  EXPECT_EQ(app.model.query, sample_model().query);
}

// Number and object have the wrong JSON type, empty has no value at all, unterminated lacks its
// closing quote, trailing has text after the value, and bad_utf8 wraps bytes that cannot occur in
// UTF-8. The lambda names each instance by its name field.
INSTANTIATE_TEST_SUITE_P(Bytes, BadArgsTest,
                         ::testing::Values(BadArgsCase{"number", "5"}, BadArgsCase{"object", "{\"q\":1}"},
                                           BadArgsCase{"empty", ""}, BadArgsCase{"unterminated", "\"caf"},
                                           BadArgsCase{"trailing", "\"a\" x"},
                                           BadArgsCase{"bad_utf8", std::string("\"\xff\xfe\"")}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ShellActionTest, NumberArgumentNamesTheTypes) {
  EXPECT_EQ(act("maps.open-place", "5").error, "invalid type: integer `5`, expected a string at line 1 column 1");
}

TEST_F(ShellActionTest, SearchAndTrafficWithArguments) {
  EXPECT_EQ(act("maps.search", "\"coffee \\u00e9\""), ActionOutcome::handled());
  EXPECT_EQ(app.model.query, "coffee é");
  EXPECT_EQ(act("maps.toggle-traffic", "\"\""), ActionOutcome::handled());
  EXPECT_TRUE(app.traffic_shown);
  EXPECT_EQ(act("maps.toggle-traffic", "\"\""), ActionOutcome::handled());
  EXPECT_FALSE(app.traffic_shown);
}

// The spaces around "  Deutsches Museum " are trimmed, and the trimmed text goes first in the
// model's recents while the stored recents stay equal to the snapshot. The second tick must not
// overwrite that recent when it reads the stored data back.
TEST_F(ShellActionTest, SearchIsRecordedInTheModelCopyNotInTheDocument) {
  tick();
  const auto stored_before = stored().recents;
  EXPECT_EQ(act("maps.search", "\"  Deutsches Museum \""), ActionOutcome::handled());
  ASSERT_FALSE(app.model.recents.empty());
  EXPECT_EQ(app.model.recents.front(), "Deutsches Museum");
  EXPECT_EQ(stored().recents, stored_before);
  tick();
  EXPECT_EQ(app.model.recents.front(), "Deutsches Museum") << "the read-back keeps the shell's recent";
}

// Ids matching no place, or no POI in view_pois, fail with their own messages. An id taken from
// the model's first place and a POI pushed into view_pois are both handled.
TEST_F(ShellActionTest, GonePlacesAndPoisAreErrors) {
  EXPECT_EQ(act("maps.open-place", "\"no-such-place\""), ActionOutcome::failed("Map place is no longer available"));
  EXPECT_EQ(act("maps.directions", "\"no-such-place\""), ActionOutcome::failed("Map place is no longer available"));
  EXPECT_EQ(act("maps.open-poi", "\"poi:1\""),
            ActionOutcome::failed("Map point of interest is no longer in this viewport"));
  EXPECT_EQ(act("maps.open-place", "\"" + app.model.places.at(0).id + "\""), ActionOutcome::handled());
  app.view_pois = {testing::poi("poi:1")};
  EXPECT_EQ(act("maps.directions-poi", "\"poi:1\""), ActionOutcome::handled());
}

// Exercises handle_action_in_context. mine and foreign are two different 16-byte tokens, so each
// check can tell a matching token from a non-matching one.
class InvocationTest : public ShellActionTest {
 protected:
  // The overwrite flag 1 replaces any inherited value. The change is process-wide and is not
  // undone after the test.
  InvocationTest() {
    // A locate that does start keeps off the real session bus.
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kavra-maps-test-bus", 1);
  }
  InvocationOutcome locate(const InvocationToken& token) {
    return app.handle_action_in_context(token, ActionInput::Plain, "maps.locate", {}, state);
  }
  InvocationToken mine{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  InvocationToken foreign{16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1};
};

// With live_services as the fixture leaves it, locate is refused with a message and nothing is
// left pending.
TEST_F(InvocationTest, RefusedWithoutLiveServices) {
  EXPECT_EQ(locate(mine), (InvocationOutcome{InvocationOutcome::Kind::Refused,
                                             "The location service is unavailable in this session"}));
  EXPECT_FALSE(app.invocation_pending);
}

TEST_F(InvocationTest, RefusedWhileAPlainLocateRuns) {
  app.live_services = true;
  hold_location_channel();
  EXPECT_EQ(locate(mine),
            (InvocationOutcome{InvocationOutcome::Kind::Refused, "A location request is already in progress"}));
  EXPECT_FALSE(app.invocation_pending);
}

// Acceptance forgets the stale result and records the caller's token, and a locate with another
// token is then refused without replacing it. take_invocation_result yields nothing before a
// result exists. It also yields nothing for a foreign token even when a result is ready, and
// pending stays set in that case. It yields the result exactly once to the owner, which clears
// pending.
TEST_F(InvocationTest, AcceptedOnceAndHandedOverOnlyForItsToken) {
  app.live_services = true;
  app.invocation_result = "stale";
  EXPECT_EQ(locate(mine).kind, InvocationOutcome::Kind::Accepted);
  EXPECT_TRUE(app.invocation_pending);
  EXPECT_EQ(app.invocation_token, mine);
  EXPECT_FALSE(app.invocation_result.has_value()) << "the old result is forgotten";
  EXPECT_EQ(locate(foreign).kind, InvocationOutcome::Kind::Refused);
  EXPECT_EQ(app.invocation_token, mine);

  EXPECT_FALSE(app.take_invocation_result(mine).has_value()) << "no result yet";
  app.invocation_result = "48.1,11.5";
  EXPECT_FALSE(app.take_invocation_result(foreign).has_value());
  EXPECT_TRUE(app.invocation_pending);
  const auto result = app.take_invocation_result(mine);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, kavra_ui::app::InvocationResult("48.1,11.5"));
  EXPECT_FALSE(app.invocation_pending);
  EXPECT_FALSE(app.take_invocation_result(mine).has_value());
}

// Every action other than locate finishes inside the call. A handled action maps to Completed, an
// action failure maps to Refused with the same message, and a wrong input form maps to NotHandled.
// None of them leaves an invocation pending.
TEST_F(InvocationTest, OtherActionsFinishAtOnce) {
  using Kind = InvocationOutcome::Kind;
  EXPECT_EQ(app.handle_action_in_context(mine, ActionInput::WithArgs, "maps.toggle-traffic", bytes("\"\""), state).kind,
            Kind::Completed);
  EXPECT_EQ(app.handle_action_in_context(mine, ActionInput::WithArgs, "maps.open-poi", bytes("\"gone\""), state),
            (InvocationOutcome{Kind::Refused, "Map point of interest is no longer in this viewport"}));
  EXPECT_EQ(app.handle_action_in_context(mine, ActionInput::None, "maps.search", {}, state).kind, Kind::NotHandled);
  EXPECT_FALSE(app.invocation_pending);
}

class ControlsTest : public ShellFixture {};

// The search field ids return false whether or not the offline panel is open, so the press is left
// to the toolkit.
TEST_F(ControlsTest, SearchIsLeftToTheToolkitInBothPanelStates) {
  EXPECT_FALSE(app.activate_control("maps.search", Activation::Plain, state));
  open_offline_panel(app.offline_panel, 0);
  EXPECT_FALSE(app.activate_control("maps.search", Activation::Plain, state));
  EXPECT_FALSE(app.activate_control("maps.offline.search", Activation::Plain, state));
}

// An Assistive zoom-in raises zoom by exactly 1.0, while a Keyboard zoom-out returns false and
// leaves zoom unchanged. panel-collapse runs only once a CollapsePanel control is in app.controls;
// an Absorb entry recorded before it does not stop the lookup.
TEST_F(ControlsTest, MapButtonsAndListedControlsRunById) {
  EXPECT_TRUE(app.activate_control("maps.control:traffic", Activation::Plain, state));
  EXPECT_TRUE(app.traffic_shown);
  const double zoom = app.model.zoom;
  EXPECT_TRUE(app.activate_control("maps.control:zoom-in", Activation::Assistive, state));
  EXPECT_NEAR(app.model.zoom, zoom + 1.0, 1e-9);
  EXPECT_FALSE(app.activate_control("maps.control:zoom-out", Activation::Keyboard, state));
  EXPECT_NEAR(app.model.zoom, zoom + 1.0, 1e-9);

  EXPECT_FALSE(app.activate_control("maps.panel-collapse", Activation::Plain, state));
  app.controls.push_back({{0.0, 0.0, 10.0, 10.0}, pc::Absorb{}});
  app.controls.push_back({{0.0, 0.0, 10.0, 10.0}, pc::CollapsePanel{}});
  EXPECT_TRUE(app.activate_control("maps.panel-collapse", Activation::Plain, state));
  EXPECT_TRUE(app.panel_collapsed);
}

// The panel is opened at 0 and one Detail{+1} hit is recorded. A Keyboard press does nothing and
// detail stays at 2, while Plain and Assistive presses each add one: 2 to 3 to 4. An offline id
// with no recorded hit returns false, and main-map buttons are refused while the panel is open.
TEST_F(ControlsTest, OfflineTargetsRunForPlainAndAssistivePresses) {
  open_offline_panel(app.offline_panel, 0);
  app.offline_panel.offline_panel_hits = {{{10.0, 10.0, 40.0, 40.0}, offline_hit::Detail{+1}}};
  EXPECT_FALSE(app.activate_control("maps.offline.zoom-in", Activation::Keyboard, state));
  EXPECT_EQ(app.offline_panel.detail, 2);
  EXPECT_TRUE(app.activate_control("maps.offline.zoom-in", Activation::Plain, state));
  EXPECT_EQ(app.offline_panel.detail, 3);
  EXPECT_TRUE(app.activate_control("maps.offline.zoom-in", Activation::Assistive, state));
  EXPECT_EQ(app.offline_panel.detail, 4);
  EXPECT_FALSE(app.activate_control("maps.offline.clear", Activation::Plain, state));
  EXPECT_FALSE(app.activate_control("maps.control:zoom-in", Activation::Plain, state)) << "the panel is modal";
}

// Ids starting with maps.control: are skipped. The remaining ids keep the order the controls were
// recorded in, and the Absorb entry contributes no id of its own.
TEST_F(ControlsTest, SemanticControlsListDescribedControlsInOrder) {
  app.controls.push_back({{0.0, 0.0, 10.0, 10.0}, pc::Absorb{}});
  app.controls.push_back({{20.0, 0.0, 30.0, 10.0}, pc::Directions{}});
  app.controls.push_back({{40.0, 0.0, 50.0, 10.0}, pc::Overflow{}});
  std::vector<std::string> ids;
  for (const auto& c : app.semantic_controls()) {
    if (c.description.id.starts_with("maps.control:")) continue;
    ids.push_back(c.description.id);
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"maps.directions", "maps.overflow"}));
}

// The end-navigation control appears only when a route exists and nav_end_rect has area. Setting
// x1 equal to x0 gives zero width and removes it again.
TEST_F(ControlsTest, EndNavigationOnlyWithARouteAndAnArea) {
  app.nav_end_rect = {100.0, 100.0, 140.0, 120.0};
  app.model.route.reset();
  const auto has_end = [&] {
    const auto all = app.semantic_controls();
    return std::any_of(all.begin(), all.end(),
                       [](const SemanticControl& c) { return c.description.id == "maps.navigation.end"; });
  };
  EXPECT_FALSE(has_end());
  app.model.route = Route{};
  EXPECT_TRUE(has_end());
  app.nav_end_rect = {100.0, 100.0, 100.0, 120.0};
  EXPECT_FALSE(has_end());
}

// control_bounds indexes the same list that semantic_controls returns. The last index yields the
// Directions rect and one past the end yields nullopt. Once the offline panel is open, index 0 is
// the panel's field rect and index 1 has no bounds.
TEST_F(ControlsTest, BoundsFollowTheOpenPanel) {
  app.controls.push_back({{20.0, 0.0, 30.0, 10.0}, pc::Directions{}});
  const auto all = app.semantic_controls();
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(app.control_bounds(all.size() - 1), (Rect{20.0, 0.0, 30.0, 10.0}));
  EXPECT_FALSE(app.control_bounds(all.size()).has_value());

  open_offline_panel(app.offline_panel, 0);
  OfflinePanelLayout layout;
  layout.field = Rect{5.0, 5.0, 50.0, 20.0};
  app.offline_panel.layout = layout;
  EXPECT_EQ(app.control_bounds(0), (Rect{5.0, 5.0, 50.0, 20.0}));
  EXPECT_FALSE(app.control_bounds(1).has_value());
}

}  // namespace
}  // namespace maps::app
