/*
 * Checks how dispatching a typed maps action changes the app and what it reports to the host. Each
 * test drives an AppHarness, whose app, state and stored() copy of the document let a test compare
 * the in-memory model with what the document holds. A successful dispatch updates both the same
 * way and leaves one host report behind, labelled from the action's variant name and naming the
 * application. Encoding turns an action into compact JSON and fails with an Encode error on text
 * that is not UTF-8; a failed dispatch leaves the document heads and the model untouched.
 */
#include "app/update/dispatch.h"

#include <gtest/gtest.h>

#include "app_harness.h"
#include "kavra_actions/context.h"

namespace maps::app {
namespace {

using testing::AppHarness;
using testing::place;

// The document starts empty, so the first write has to store the whole model, places included, and
// not just the recents it changed; the new query goes in front of the older one.
TEST(ActionDispatch, FirstActionOnEmptyDocumentSeedsWholeModel) {
  MapModel model = default_model();
  model.places = {place("p1", "Cafe Luitpold", 48.14, 11.57)};
  model.recents = {"older"};
  AppHarness h(model);
  h.app.dispatch_action(h.state, CommitSearch{"newer"});
  const MapModel stored = h.stored();
  EXPECT_EQ(stored.places, model.places);
  EXPECT_EQ(stored.recents, (std::vector<std::string>{"newer", "older"}));
  EXPECT_EQ(h.app.model.recents, stored.recents);
}

struct LabelCase {
  MapsAction action;
  std::string variant;
};

class ActionLabels : public ::testing::TestWithParam<LabelCase> {};

// Each variant yields one pending report whose before and after states differ, so every listed
// action must really change the model.
TEST_P(ActionLabels, NameTheVariantAndTheApplication) {
  AppHarness h;
  h.app.dispatch_action(h.state, GetParam().action);
  const auto report = h.app.take_host_pending();
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(report->kind, "maps.action");
  EXPECT_EQ(report->context.label, kavra_actions::context::humanize_identifier(GetParam().variant));
  ASSERT_TRUE(report->context.application.has_value());
  EXPECT_EQ(report->context.application->id, "org.kavra.Maps");
  EXPECT_EQ(report->context.application->name, "Maps");
  EXPECT_NE(report->before, report->after);
}

// The variant name also names each generated test, so a failing case shows which action it was.
INSTANTIATE_TEST_SUITE_P(Variants, ActionLabels,
                         ::testing::Values(LabelCase{ClearRecents{}, "ClearRecents"}, LabelCase{SetRoute{}, "SetRoute"},
                                           LabelCase{CommitSearch{"cafe"}, "CommitSearch"}),
                         [](const auto& info) { return info.param.variant; });

// The label comes from the variant's name alone; the Bike value does not change it, and a bare
// action gets no resource and no subjects.
TEST(ActionDispatch, ContextLabelIsMadeFromTheJsonValue) {
  const auto context = action_context_for("id", "name", SetTravelMode{TravelMode::Bike});
  EXPECT_EQ(context.label, kavra_actions::context::humanize_identifier("SetTravelMode"));
  EXPECT_EQ(context.application, (kavra_actions::context::ApplicationPart{"id", "name"}));
  EXPECT_FALSE(context.resource.has_value());
  EXPECT_TRUE(context.subjects.empty());
}

TEST(ActionDispatch, FailedDispatchLeavesModelEqualToDocument) {
  AppHarness h;
  // The tick lets the document settle before its heads are read, so any later change to them can
  // only come from the dispatch.
  h.tick();
  const auto heads = h.state.document().heads();
  // Text that is not UTF-8 cannot be encoded, so the host refuses the action.
  h.app.dispatch_action(h.state, CommitSearch{"caf\xff"});
  EXPECT_EQ(h.state.document().heads(), heads);
  EXPECT_FALSE(h.app.take_host_pending().has_value());
  EXPECT_EQ(h.app.model.recents, h.stored().recents);
  EXPECT_TRUE(h.app.model.recents.empty());
}

TEST(ActionEncoding, PayloadIsCompactJson) {
  // A variant is written as an object keyed by its name around its fields, with no spaces.
  const auto action = encode_typed_action("maps.action", MapsAction{CommitSearch{"cafe"}});
  ASSERT_TRUE(action.has_value());
  EXPECT_EQ(action->kind, "maps.action");
  EXPECT_EQ(std::string(action->payload.begin(), action->payload.end()), R"({"CommitSearch":{"query":"cafe"}})");
  // A plain string becomes a JSON string: the accented letter passes through unescaped and only
  // the quotes get backslashes.
  const auto text = encode_typed_action("maps.search", std::string_view("caf\u00e9 \"x\""));
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(std::string(text->payload.begin(), text->payload.end()), "\"caf\u00e9 \\\"x\\\"\"");
  // A lone 0xff byte is not UTF-8, so encoding fails with the Encode code rather than writing the
  // byte out.
  const auto broken = encode_typed_action("maps.search", std::string_view("\xff"));
  ASSERT_FALSE(broken.has_value());
  EXPECT_EQ(broken.error().code, kavra_actions::action::ActionError::Code::Encode);
}

}  // namespace
}  // namespace maps::app
