#include <gtest/gtest.h>

#include <string>

#include "doc/actions.h"
#include "doc/model_store.h"
#include "kavra_actions/executor.h"
#include "kavra_actions/registry.h"
#include "support/doc_models.h"

namespace maps {
namespace {

namespace actions = kavra_actions;

actions::action::EncodedAction encoded(std::string_view payload) {
  return {std::string(kMapsActionKind), actions::action::Bytes(payload.begin(), payload.end())};
}

class DocDispatch : public ::testing::Test {
 protected:
  void SetUp() override {
    registry_.register_decoder(std::string(kMapsActionKind), decode_maps_action(std::string(kMapsActionKind)));
    save_model(doc_, doc_models::sample_sized_model());
    ASSERT_TRUE(doc_.commit());
  }
  actions::executor::Transport local() const { return actions::executor::Transport::local(doc_.actor_id()); }
  std::expected<void, actions::action::ActionError> dispatch(std::string_view payload) {
    return actions::executor::dispatch_by(registry_, doc_, encoded(payload), nullptr, local());
  }
  actions::registry::Registry registry_;
  kdoc::Document doc_;
};

struct Refused {
  const char* name;
  const char* payload;
};

class DocRefusedPayload : public DocDispatch, public ::testing::WithParamInterface<Refused> {};

TEST_P(DocRefusedPayload, LeavesTheDocumentByteForByteUnchanged) {
  const auto bytes = doc_.save();
  const auto heads = doc_.heads();
  const auto result = dispatch(GetParam().payload);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().code, actions::action::ActionError::Code::Decode);
  EXPECT_EQ(result.error().kind, kMapsActionKind);
  EXPECT_FALSE(result.error().message.empty());
  EXPECT_EQ(doc_.save(), bytes);
  EXPECT_EQ(doc_.heads(), heads);
  EXPECT_EQ(doc_.pending_ops(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Doc, DocRefusedPayload,
                         ::testing::Values(Refused{"not_json", "ClearRecents"}, Refused{"empty", ""},
                                           Refused{"unknown_alternative", "\"Teleport\""},
                                           Refused{"unknown_alternative_with_data", R"({"Teleport":{"to":1}})"},
                                           Refused{"trailing_bytes", "\"ClearRecents\"x"},
                                           Refused{"second_value", R"("ClearRecents" "ClearRoute")"},
                                           Refused{"wrong_field_type",
                                                   R"({"SetPlaceSaved":{"id":"place-001","saved":1}})"},
                                           Refused{"data_for_an_alternative_without_data", R"({"ClearRecents":{}})"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DocDispatch, DecodedPayloadIsAppliedAsOneChange) {
  const auto heads = doc_.heads();
  ASSERT_TRUE(dispatch(" {\"CommitSearch\":{\"query\":\"  Odeonsplatz \"}}\n"));
  EXPECT_NE(doc_.heads(), heads);
  EXPECT_EQ(doc_.pending_ops(), 0u);
  EXPECT_EQ(load_model(doc_)->recents.front(), "Odeonsplatz");
}

TEST_F(DocDispatch, GivenActionObjectIsAppliedWithoutDecoding) {
  ASSERT_TRUE(actions::executor::dispatch_by_with_context(
      registry_, doc_, encoded("not decoded"), std::make_unique<MapsActionObject>(ClearRegions{}), local(), {}));
  EXPECT_TRUE(load_model(doc_)->regions.empty());
  EXPECT_EQ(doc_.pending_ops(), 0u);
}

TEST_F(DocDispatch, DecoderKeepsItsOwnKind) {
  std::string kind = "maps.action";
  const auto decoder = decode_maps_action(kind);
  kind = "changed";
  const auto refused = decoder(actions::action::Bytes{'x'});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, "maps.action");
}

}  // namespace
}  // namespace maps
