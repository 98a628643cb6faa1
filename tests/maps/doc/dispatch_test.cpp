/*
 * Tests the path of an encoded maps action from raw bytes through the registry's decoder into the
 * document. The fixture registers the maps decoder under kMapsActionKind, seeds the document with
 * a committed sample model, and dispatches each payload with the document's own actor. A refused
 * payload must give a Decode error that carries the kind and a message, and it must leave the
 * saved bytes, the heads and the pending operations as they were. Other cases check the size bound
 * of each field, that a ready action object skips decoding, and that the decoder keeps its own
 * copy of its kind.
 */
#include <gtest/gtest.h>

#include <string>

#include "doc/actions.h"
#include "doc/model_store.h"
#include "kavra_actions/executor.h"
#include "kavra_actions/registry.h"
#include "model/limits.h"
#include "support/doc_models.h"

namespace maps {
namespace {

namespace actions = kavra_actions;

// Pairs the payload bytes with the maps kind, so the registry routes them to the decoder
// registered in SetUp.
actions::action::EncodedAction encoded(std::string_view payload) {
  return {std::string(kMapsActionKind), actions::action::Bytes(payload.begin(), payload.end())};
}

class DocDispatch : public ::testing::Test {
 protected:
  // The commit puts the sample model into the history, so every test starts with zero pending
  // operations and with heads it can compare against.
  void SetUp() override {
    registry_.register_decoder(std::string(kMapsActionKind), decode_maps_action(std::string(kMapsActionKind)));
    save_model(doc_, doc_models::sample_sized_model());
    ASSERT_TRUE(doc_.commit());
  }
  actions::executor::Transport local() const { return actions::executor::Transport::local(doc_.actor_id()); }
  // No action object is passed, so every dispatch made through this helper must go through the
  // registered decoder.
  std::expected<void, actions::action::ActionError> dispatch(std::string_view payload) {
    return actions::executor::dispatch_by(registry_, doc_, encoded(payload), nullptr, local());
  }
  actions::registry::Registry registry_;
  kdoc::Document doc_;
};

// One refused payload: name becomes the suffix of the test instance's name, and payload is sent as
// raw bytes.
struct Refused {
  const char* name;
  const char* payload;
};

class DocRefusedPayload : public DocDispatch, public ::testing::WithParamInterface<Refused> {};

// Bytes, heads and pending operations are all compared, so an error that left a partial write
// behind, committed or not, would show.
TEST_P(DocRefusedPayload, LeavesTheDocumentByteForByteUnchanged) {
  const auto bytes = *doc_.save();
  const auto heads = doc_.heads();
  const auto result = dispatch(GetParam().payload);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().code, actions::action::ActionError::Code::Decode);
  EXPECT_EQ(result.error().kind, kMapsActionKind);
  EXPECT_FALSE(result.error().message.empty());
  EXPECT_EQ(*doc_.save(), bytes);
  EXPECT_EQ(doc_.heads(), heads);
  EXPECT_EQ(doc_.pending_ops(), 0u);
}

// Covers input that is not JSON, empty input, unknown alternatives with and without data, extra
// bytes after a valid value, a second value, a field of the wrong type, and data given to an
// alternative that takes none.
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

// `n` copies of `item`, comma-separated.
std::string repeated(std::size_t n, const std::string& item) {
  std::string out;
  // For n = 3 and item "x" this gives "x,x,x"; n = 0 gives "", so callers can build empty arrays.
  for (std::size_t i = 0; i < n; ++i) out += (i ? "," : "") + item;
  return out;
}

// Every place built here has the id "p", so a batch holds copies of one entry; only the name
// varies, so a test can push that one text to its bound.
std::string place(const std::string& name = "N") {
  return R"({"id":"p","name":")" + name + R"(","category":"Cafe","address":"","pos":{"lat":1,"lon":2},"saved":false})";
}
std::string upsert(std::size_t places, const std::string& name = "N") {
  return R"({"UpsertPlaces":{"places":[)" + repeated(places, place(name)) + "]}}";
}
// Only the lengths of geometry and steps vary; every other field is a fixed small value, so each
// over-bound case breaks exactly one limit.
std::string set_route(std::size_t points, std::size_t steps) {
  return R"({"SetRoute":{"route":{"mode":"Car","distance_m":0,"duration_s":0,"geometry":[)" +
         repeated(points, R"({"lat":1,"lon":2})") + R"(],"steps":[)" +
         repeated(steps, R"({"instruction":"x","distance_m":0,"maneuver":"Depart"})") +
         R"(],"from":{"lat":0,"lon":0},"to":{"lat":0,"lon":0}},"origin_name":"","dest_name":"","mode":"Car"}})";
}
// Nests journeys × legs × points. For example, set_transit(1, 1, kLegPoints + 1) exceeds only the
// per-leg geometry bound.
std::string set_transit(std::size_t journeys, std::size_t legs, std::size_t points) {
  const std::string leg = R"({"mode":"Walk","line":"","headsign":"","from_name":"","to_name":"","dep":"","arr":"",)"
                          R"("duration_min":0,"num_stops":0,"geometry":[)" +
                          repeated(points, R"({"lat":1,"lon":2})") + "]}";
  const std::string journey =
      R"({"dep":"","arr":"","duration_min":0,"transfers":0,"legs":[)" + repeated(legs, leg) + "]}";
  return R"({"SetTransit":{"transit":[)" + repeated(journeys, journey) + R"(],"origin_name":"","dest_name":""}})";
}

// Lists and texts beyond what the application ever writes are refused when the action is
// decoded, the error naming the field; nothing of them reaches the document. At their bounds
// they are taken.
TEST_F(DocDispatch, ListsAndTextsBeyondTheirBoundsAreRefusedNamingTheField) {
  // One byte over the text bound; a text of exactly kTextBytes is accepted in the second loop.
  const std::string long_text(kTextBytes + 1, 'a');
  // Each over-bound payload is paired with text that the error message must contain; some entries
  // check the whole message with the count and the limit, others only the field's name.
  const std::pair<std::string, std::string> refused[] = {
      {upsert(kPlacesPerAction + 1), "field `places` holds more than the 256 elements allowed"},
      {upsert(1, long_text), "field `name` holds a text of 4097 bytes, more than the 4096 allowed"},
      {R"({"CommitSearch":{"query":")" + long_text + "\"}}", "field `query`"},
      {R"({"DeleteRegion":{"id":")" + long_text + "\"}}", "field `id`"},
      {set_route(kRoutePoints + 1, 0), "field `geometry` holds more than the 20000 elements allowed"},
      {set_route(2, kRouteSteps + 1), "field `steps` holds more than the 1000 elements allowed"},
      {set_transit(kTransitJourneys + 1, 1, 0), "field `transit`"},
      {set_transit(1, kTransitLegs + 1, 0), "field `legs`"},
      {set_transit(1, 1, kLegPoints + 1), "field `geometry` holds more than the 5000 elements allowed"},
  };
  // Taken once: every payload in the first loop must be refused, so the document must match this
  // snapshot after each of them.
  const auto bytes = *doc_.save();
  for (const auto& [payload, field] : refused) {
    SCOPED_TRACE(field);
    const auto result = dispatch(payload);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().code, actions::action::ActionError::Code::Decode);
    EXPECT_NE(result.error().message.find(field), std::string::npos) << result.error().message;
    EXPECT_EQ(*doc_.save(), bytes);
  }
  // Payloads exactly at their bounds must succeed. They run after the refused loop, so their
  // writes cannot disturb its snapshot. The full journey and leg counts use only 10 points per
  // leg, which keeps the payload small.
  for (const std::string& payload :
       {upsert(kPlacesPerAction, std::string(kTextBytes, 'a')), set_route(kRoutePoints, kRouteSteps),
        set_transit(kTransitJourneys, kTransitLegs, 10), set_transit(1, 1, kLegPoints)}) {
    // Only the payload's first 40 characters are printed, because these payloads are large.
    EXPECT_TRUE(dispatch(payload)) << payload.substr(0, 40);
  }
}

TEST_F(DocDispatch, DecodedPayloadIsAppliedAsOneChange) {
  const auto heads = doc_.heads();
  // Whitespace around the JSON is accepted, and the spaces around the query are trimmed before it
  // reaches the front of recents.
  ASSERT_TRUE(dispatch(" {\"CommitSearch\":{\"query\":\"  Odeonsplatz \"}}\n"));
  // New heads with zero pending operations show that dispatch committed the change itself.
  EXPECT_NE(doc_.heads(), heads);
  EXPECT_EQ(doc_.pending_ops(), 0u);
  EXPECT_EQ(load_model(doc_)->recents.front(), "Odeonsplatz");
}

TEST_F(DocDispatch, GivenActionObjectIsAppliedWithoutDecoding) {
  // The bytes are not valid JSON, so success shows that the supplied MapsActionObject is applied
  // without calling the decoder.
  ASSERT_TRUE(actions::executor::dispatch_by_with_context(
      registry_, doc_, encoded("not decoded"), std::make_unique<MapsActionObject>(ClearRegions{}), local(), {}));
  EXPECT_TRUE(load_model(doc_)->regions.empty());
  EXPECT_EQ(doc_.pending_ops(), 0u);
}

TEST_F(DocDispatch, DecoderKeepsItsOwnKind) {
  // The decoder must copy the kind it is given: after the caller's string is changed, errors still
  // report the original text.
  std::string kind = "maps.action";
  const auto decoder = decode_maps_action(kind);
  kind = "changed";
  const auto refused = decoder(actions::action::Bytes{'x'});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, "maps.action");
}

}  // namespace
}  // namespace maps
