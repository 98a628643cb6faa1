/*
 * Tests the parts that describe actions rather than run them: turning identifiers into labels,
 * decoder registration and its errors, filling a context from defaults, text-parameter and fixed
 * action specs, resource builders, and parsing action arguments. Every test builds its own
 * objects, so no state passes between them.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "kavra_actions/context.h"
#include "kavra_actions/registry.h"
#include "kavra_actions/resource.h"
#include "support/test_name.h"

namespace {

using kavra_actions::action::Action;
using kavra_actions::action::ActionError;
using kavra_actions::action::Bytes;
using kavra_actions::action::EncodedAction;
using kavra_actions::context::ActionContext;
using kavra_actions::context::humanize_identifier;
using kavra_actions::params::ActionArgs;
using kavra_actions::resource::ActionContract;
using kavra_actions::resource::ActionSpec;
using kavra_actions::resource::Confirmation;
using kavra_actions::resource::Resource;

Bytes bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

struct HumanizeCase {
  std::string in;
  std::string out;
};

// The cases cover camel case, hyphens, underscores and dots as word breaks, capital runs such as
// "HTTPServer" becoming "HTTP server", a digit staying with the word before it, and input with
// only separators becoming empty.
class Humanize : public testing::TestWithParam<HumanizeCase> {};

TEST_P(Humanize, MakesALabel) { EXPECT_EQ(humanize_identifier(GetParam().in), GetParam().out); }

// GoogleTest does not accept an empty parameter name, so the empty input is named "empty".
INSTANTIATE_TEST_SUITE_P(
    Cases, Humanize,
    testing::Values(HumanizeCase{"ClearRecents", "Clear recents"}, HumanizeCase{"SetRoute", "Set route"},
                    HumanizeCase{"UpsertPlaces", "Upsert places"}, HumanizeCase{"toggle-traffic", "Toggle traffic"},
                    HumanizeCase{"open_place", "Open place"}, HumanizeCase{"maps.open-place", "Maps open place"},
                    HumanizeCase{"setRoute", "Set route"}, HumanizeCase{"HTTPServer", "HTTP server"},
                    HumanizeCase{"Route2Go", "Route2 go"}, HumanizeCase{"__", ""}, HumanizeCase{"", ""},
                    HumanizeCase{"x", "X"}),
    [](const auto& info) { return info.param.in.empty() ? "empty" : support::test_name(info.param.in); });

// An action whose apply does nothing; the counting decoders return it.
class Probe : public Action {
 public:
  std::string debug() const override { return "Probe"; }
  std::expected<void, ActionError> apply(kavra_ui::doc::Document&) override { return {}; }
};

// The lambda holds its own copy of the shared_ptr, so use_count shows whether the registry still
// keeps the decoder.
kavra_actions::registry::Decoder counting_decoder(std::shared_ptr<int> calls) {
  return [calls](std::span<const std::uint8_t>) -> std::expected<std::unique_ptr<Action>, ActionError> {
    ++*calls;
    return std::make_unique<Probe>();
  };
}

TEST(Registry, ReplacesAndDropsTheEarlierDecoderOfAKind) {
  kavra_actions::registry::Registry registry;
  auto first = std::make_shared<int>(0);
  auto second = std::make_shared<int>(0);
  registry.register_decoder("app.action", counting_decoder(first));
  // Two owners: the test and the registered decoder.
  EXPECT_EQ(first.use_count(), 2);
  registry.register_decoder("app.action", counting_decoder(second));
  // Registering the same kind again must destroy the first decoder, leaving the test as its only
  // owner.
  EXPECT_EQ(first.use_count(), 1) << "the replaced decoder must be released";
  ASSERT_TRUE(registry.decode({"app.action", bytes_of("{}")}));
  EXPECT_EQ(*first, 0);
  EXPECT_EQ(*second, 1);
  // The kind is listed once, not once for each registration.
  EXPECT_EQ(registry.kinds(), std::vector<std::string>{"app.action"});
}

TEST(Registry, UnknownKindIsAnErrorNamingIt) {
  kavra_actions::registry::Registry registry;
  const auto decoded = registry.decode({"nobody.action", {}});
  ASSERT_FALSE(decoded);
  EXPECT_EQ(decoded.error().code, ActionError::Code::UnknownKind);
  EXPECT_EQ(decoded.error().kind, "nobody.action");
}

TEST(Registry, DecoderErrorsPassThroughWithTheirKind) {
  kavra_actions::registry::Registry registry;
  registry.register_decoder("app.action", [](std::span<const std::uint8_t>) {
    return std::expected<std::unique_ptr<Action>, ActionError>(
        std::unexpected(ActionError::decode("app.action", "expected value at line 1")));
  });
  const auto decoded = registry.decode({"app.action", bytes_of("nope")});
  ASSERT_FALSE(decoded);
  EXPECT_EQ(decoded.error(), ActionError::decode("app.action", "expected value at line 1"));
  // The displayed message names the kind, so a user can tell which decoder failed.
  EXPECT_NE(decoded.error().display().find("app.action"), std::string::npos);
}

// The label and resource are kept from own, application and origin come from the defaults, and
// subjects come out as the default list {"a","b"}.
TEST(Context, EnrichedByFillsOnlyWhatIsUnset) {
  ActionContext own{.label = "Clear recents", .resource = "maps.workspace", .subjects = {"a"}};
  const auto defaults =
      ActionContext{.label = "Update", .origin = "desktop-shell", .subjects = {"a", "b"}}.with_application(
          "org.kavra.Maps", "Maps");
  const auto enriched = own.enriched_by(defaults);
  EXPECT_EQ(enriched.label, "Clear recents");
  ASSERT_TRUE(enriched.application);
  EXPECT_EQ(enriched.application->id, "org.kavra.Maps");
  EXPECT_EQ(enriched.resource, "maps.workspace");
  EXPECT_EQ(enriched.origin, "desktop-shell");
  EXPECT_EQ(enriched.subjects, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(ActionContext{}.enriched_by(defaults).label, "Update");
}

// The text parameter is named "value", which is the argument the cases below set or leave out.
ActionSpec search_spec() {
  return ActionSpec::with_text_parameter(
      "search", "Search maps", "maps.search", {"value", "Place, address, or category", "e.g. museum near me"},
      [](std::string text) { return kavra_actions::resource::encode_text_action("maps.search", text); });
}

struct InvokeCase {
  std::string name;
  kavra_actions::resource::ActionInput input;
  std::string payload;
};

class TextParameterSpec : public testing::TestWithParam<InvokeCase> {};

TEST_P(TextParameterSpec, EncodesTheTextOfItsInput) {
  const auto encoded = search_spec().invoke(GetParam().input);
  ASSERT_TRUE(encoded) << encoded.error().display();
  EXPECT_EQ(encoded->kind, "maps.search");
  EXPECT_EQ(std::string(encoded->payload.begin(), encoded->payload.end()), GetParam().payload);
}

// A missing argument, a non-text argument and no input all encode as the empty JSON string; free
// text is encoded with its quotes escaped.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextParameterSpec,
    testing::Values(InvokeCase{"argument", ActionArgs(nlohmann::ordered_json{{"value", "café"}}), "\"café\""},
                    InvokeCase{"missing_argument", ActionArgs(nlohmann::ordered_json{{"other", "x"}}), "\"\""},
                    InvokeCase{"argument_not_text", ActionArgs(nlohmann::ordered_json{{"value", 3}}), "\"\""},
                    InvokeCase{"free_text", std::string("say \"hi\""), "\"say \\\"hi\\\"\""},
                    InvokeCase{"no_input", std::monostate{}, "\"\""}),
    [](const auto& info) { return info.param.name; });

// The encoder produces "maps.locate" although the spec declares "maps.search", so invoke refuses
// the result with an OperationType error.
TEST(ActionSpecs, TextParameterRefusesAnEncoderOfAnotherKind) {
  const auto spec = ActionSpec::with_text_parameter(
      "search", "Search", "maps.search", {"value", "", ""},
      [](std::string text) { return kavra_actions::resource::encode_text_action("maps.locate", text); });
  const auto encoded = spec.invoke(std::string("x"));
  ASSERT_FALSE(encoded);
  EXPECT_EQ(encoded.error().code, ActionError::Code::OperationType);
  EXPECT_TRUE(spec.contract().takes_input);
}

TEST(ActionSpecs, InvalidUtf8TextIsAnEncodingError) {
  // The bytes are not valid UTF-8, so they cannot become a JSON string.
  const auto encoded = kavra_actions::resource::encode_text_action("maps.search", "\xff\xfe");
  ASSERT_FALSE(encoded);
  EXPECT_EQ(encoded.error().code, ActionError::Code::Encode);
}

// A fixed spec ignores both argument objects and free text; the contract's confirmation is Ask
// when its last argument is 2 and None when it is 1.
TEST(ActionSpecs, FixedSpecYieldsItsActionWhateverTheInput) {
  const EncodedAction clear{"maps.action", bytes_of("\"ClearRecents\"")};
  const auto spec =
      ActionSpec::fixed("clear", "Clear", clear).with_contract(ActionContract::document("maps", "workspace", 2));
  EXPECT_EQ(spec.invoke(ActionArgs(nlohmann::ordered_json{{"value", "x"}})), clear);
  EXPECT_EQ(spec.invoke(std::string("free")), clear);
  EXPECT_EQ(spec.contract().confirmation, Confirmation::Ask);
  EXPECT_EQ(ActionContract::document("maps", "workspace", 1).confirmation, Confirmation::None);
}

TEST(Resources, BuildersKeepOrder) {
  // Each builder call appends, so actions and children keep the order in which they were added.
  const auto r = Resource("maps.workspace", "maps.workspace", "Maps")
                     .with_action(ActionSpec::fixed("a", "A", {"k", {}}))
                     .with_action(ActionSpec::fixed("b", "B", {"k", {}}))
                     .with_child(Resource("c1", "k", "one"))
                     .with_child(Resource("c2", "k", "two"));
  ASSERT_EQ(r.actions.size(), 2u);
  EXPECT_EQ(r.actions[1].id(), "b");
  ASSERT_EQ(r.children.size(), 2u);
  EXPECT_EQ(r.children[0].id, "c1");
  EXPECT_EQ(r.find_action("b")->label(), "B");
  // find_action returns a null pointer when no action has that id.
  EXPECT_EQ(r.find_action("z"), nullptr);
}

// A JSON array and a truncated object are both refused; only a complete object is accepted, and
// text reads a string member from it.
TEST(ActionArgsParse, RefusesWhatIsNotAnObject) {
  EXPECT_FALSE(ActionArgs::parse(bytes_of("[1]")));
  EXPECT_FALSE(ActionArgs::parse(bytes_of("{")));
  const auto args = ActionArgs::parse(bytes_of(R"({"value":"x"})"));
  ASSERT_TRUE(args);
  EXPECT_EQ(args->text("value"), "x");
}

}  // namespace
