// Single-replica behaviour of the document: values and objects, sequences, texts,
// transactions and the errors of bad ids and indices.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "kavra_ui/doc/document.h"
#include "kavra_ui/doc/text_diff.h"

namespace doc = kavra_ui::doc;

namespace {

// Unwraps both layers of get: the outer result fails on a bad object, and the inner optional is
// empty for an absent key. Both are expected to hold here.
doc::Value get(const doc::Document& d, doc::ObjId map, std::string_view key) {
  auto v = d.get(map, key);
  EXPECT_TRUE(v.has_value());
  EXPECT_TRUE(v->has_value()) << key;
  return **v;
}

// std::get throws bad_variant_access if the value is a scalar rather than an object.
doc::ObjId object_id(const doc::Value& v) { return std::get<doc::Object>(v).id; }

TEST(DocumentValues, ScalarsRoundTripWithTheirKind) {
  doc::Document d;
  // Covers both booleans, a negative int64, the largest uint64 and an empty string, each of which
  // must come back as its own kind.
  const std::vector<std::pair<std::string, doc::Scalar>> cases = {
      {"s", std::string("Marienplatz")},
      {"t", true},
      {"f", false},
      {"x", 48.1371},
      {"i", std::int64_t{-30}},
      {"u", std::uint64_t{18446744073709551615ULL}},
      {"empty", std::string()},
  };
  for (const auto& [key, value] : cases) ASSERT_TRUE(d.put(doc::ROOT, key, value));
  for (const auto& [key, value] : cases) {
    const auto got = get(d, doc::ROOT, key);
    // Widens each Scalar into a Value so both sides hold the same alternative; a uint64 7 and an
    // int64 7 are different alternatives and do not compare equal.
    const auto expected = std::visit([](const auto& v) -> doc::Value { return v; }, value);
    EXPECT_EQ(got, expected) << key;
  }
  auto keys = d.keys(doc::ROOT);
  ASSERT_TRUE(keys);
  // Keys come back sorted as strings, not in the order they were put.
  EXPECT_EQ(*keys, (std::vector<std::string>{"empty", "f", "i", "s", "t", "u", "x"}));
}

TEST(DocumentValues, AbsentKeyIsNotAnError) {
  doc::Document d;
  auto v = d.get(doc::ROOT, "missing");
  ASSERT_TRUE(v);
  // An absent key is a successful read that holds nothing, and get_all gives an empty list rather
  // than an error.
  EXPECT_FALSE(v->has_value());
  auto all = d.get_all(doc::ROOT, "missing");
  ASSERT_TRUE(all);
  EXPECT_TRUE(all->empty());
}

TEST(DocumentValues, PutReplacesAndDeleteRemoves) {
  doc::Document d;
  ASSERT_TRUE(d.put(doc::ROOT, "k", std::string("a")));
  // A put of another kind replaces the string; get_all returning one value shows that no older
  // value stays alongside it.
  ASSERT_TRUE(d.put(doc::ROOT, "k", std::uint64_t{7}));
  EXPECT_EQ(get(d, doc::ROOT, "k"), doc::Value(std::uint64_t{7}));
  EXPECT_EQ(d.get_all(doc::ROOT, "k")->size(), 1u);
  ASSERT_TRUE(d.delete_key(doc::ROOT, "k"));
  EXPECT_FALSE(d.get(doc::ROOT, "k")->has_value());
  EXPECT_TRUE(d.keys(doc::ROOT)->empty());
  // Deleting a key that never existed still succeeds.
  EXPECT_TRUE(d.delete_key(doc::ROOT, "never there"));
}

// A map of thousands of keys (the places of a long-used document) keeps its slots in runs
// that split as they fill and go as they empty: every key stays found and in order through
// puts in random order, a rollback, a snapshot read back in runs, and deletes down to a few.
TEST(DocumentValues, AMapOfThousandsOfKeysReadsLikeASortedMap) {
  doc::Document d;
  auto places = *d.put_object(doc::ROOT, "places", doc::ObjKind::Map);
  std::map<std::string, std::uint64_t> model;
  std::uint64_t lcg = 12345;
  // A fixed 64-bit linear congruential step that returns its top 31 bits, so every run draws the
  // same numbers in the same order.
  const auto next = [&] { return (lcg = lcg * 6364136223846793005ULL + 1442695040888963407ULL) >> 33; };
  // Keys fold onto 5000 names, so 4000 draws repeat some keys; the model keeps the last value put,
  // as the document must.
  const auto key_of = [](std::uint64_t n) { return fmt::format("place:{}", n % 5000); };
  // Checks every model key's value, that keys() matches std::map's sorted order, and that an
  // absent key reads as empty.
  const auto expect_same = [&](const doc::Document& got, doc::ObjId map, const char* when) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : model) {
      keys.push_back(key);
      const auto v = got.get(map, key);
      ASSERT_TRUE(v && v->has_value()) << key << " " << when;
      EXPECT_EQ(**v, doc::Value(value)) << key << " " << when;
    }
    EXPECT_EQ(*got.keys(map), keys) << when;
    EXPECT_FALSE(got.get(map, "place:absent")->has_value()) << when;
  };
  for (std::uint64_t k = 0; k < 4000; ++k) {
    const auto n = next();
    ASSERT_TRUE(d.put(places, key_of(n), n));
    model[key_of(n)] = n;
  }
  ASSERT_TRUE(d.commit());
  expect_same(d, places, "after puts");

  // These 500 writes are never committed, and rollback must restore the committed map, so the
  // model is left alone. The generator still advances, so later draws differ.
  for (std::uint64_t k = 0; k < 500; ++k) {
    const auto n = next();
    ASSERT_TRUE(k % 2 == 0 ? d.put(places, fmt::format("new:{}", n), n) : d.delete_key(places, key_of(n)));
  }
  d.rollback();
  expect_same(d, places, "after a rollback");

  auto read = doc::Document::from_snapshot(d.snapshot());
  ASSERT_TRUE(read);
  // One edit in three is a put and the rest are deletes. Deletes of absent keys succeed and change
  // nothing, which matches std::map::erase on the model.
  for (std::uint64_t k = 0; k < 3000; ++k) {
    const auto n = next();
    if (k % 3 == 0) {
      ASSERT_TRUE(read->put(places, key_of(n), n));
      model[key_of(n)] = n;
    } else {
      ASSERT_TRUE(read->delete_key(places, key_of(n)));
      model.erase(key_of(n));
    }
  }
  expect_same(*read, places, "after edits of the snapshot's map");

  std::vector<std::string> all = *read->keys(places);
  // Deletes all but the last three keys; writing k + 3 < size keeps the loop empty when there are
  // fewer than four keys, instead of wrapping.
  for (std::size_t k = 0; k + 3 < all.size(); ++k) {
    ASSERT_TRUE(read->delete_key(places, all[k]));
    model.erase(all[k]);
  }
  // 'a' sorts before "place:", so this key goes in ahead of the few that are left.
  ASSERT_TRUE(read->put(places, "a first key", std::uint64_t{1}));
  model["a first key"] = 1;
  expect_same(*read, places, "after deletes down to a few keys");
}

TEST(DocumentObjects, NestedMapsListsAndTexts) {
  doc::Document d;
  auto maps = d.put_object(doc::ROOT, "maps_v2", doc::ObjKind::Map);
  ASSERT_TRUE(maps);
  auto geometry = d.put_object(*maps, "geometry", doc::ObjKind::List);
  ASSERT_TRUE(geometry);
  for (std::size_t i = 0; i < 3; ++i) {
    // Inserting at index i, which equals the current length, appends.
    auto point = d.insert_object(*geometry, i, doc::ObjKind::Map);
    ASSERT_TRUE(point);
    ASSERT_TRUE(d.put(*point, "lat", 48.0 + static_cast<double>(i)));
  }
  auto name = d.put_object(*maps, "name", doc::ObjKind::Text);
  ASSERT_TRUE(name);
  // Length counts code points, not bytes: 14 here, though é takes two UTF-8 bytes.
  ASSERT_TRUE(d.splice_text(*name, 0, 0, "Café Frischhut"));

  EXPECT_EQ(std::get<doc::Object>(get(d, doc::ROOT, "maps_v2")), (doc::Object{doc::ObjKind::Map, *maps}));
  EXPECT_EQ(std::get<doc::Object>(get(d, *maps, "name")).kind, doc::ObjKind::Text);
  EXPECT_EQ(*d.length(*geometry), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    auto at = d.get_at(*geometry, i);
    ASSERT_TRUE(at && at->has_value());
    EXPECT_EQ(get(d, object_id(**at), "lat"), doc::Value(48.0 + static_cast<double>(i)));
  }
  // A read at index 3, one past the end, gives an empty value rather than an error.
  EXPECT_FALSE(d.get_at(*geometry, 3)->has_value());
  EXPECT_EQ(*d.text(*name), "Café Frischhut");
  EXPECT_EQ(*d.length(*name), 14u);
}

TEST(DocumentObjects, ListInsertAndDeleteKeepOrder) {
  doc::Document d;
  auto list = *d.put_object(doc::ROOT, "l", doc::ObjKind::List);
  auto tag = [&](std::size_t index, std::int64_t v) {
    auto m = d.insert_object(list, index, doc::ObjKind::Map);
    ASSERT_TRUE(m);
    ASSERT_TRUE(d.put(*m, "v", v));
  };
  // Traced: [1], [1,3], [1,2,3], [0,1,2,3]. Deleting index 3 gives [0,1,2], inserting 4 at index 3
  // (the length) gives [0,1,2,4], and deleting index 0 leaves [1,2,4].
  tag(0, 1);
  tag(1, 3);
  tag(1, 2);
  tag(0, 0);
  ASSERT_TRUE(d.delete_at(list, 3));
  tag(3, 4);
  ASSERT_TRUE(d.delete_at(list, 0));
  std::vector<std::int64_t> got;
  for (std::size_t i = 0; i < *d.length(list); ++i) {
    got.push_back(std::get<std::int64_t>(get(d, object_id(**d.get_at(list, i)), "v")));
  }
  EXPECT_EQ(got, (std::vector<std::int64_t>{1, 2, 4}));
}

// A starting text, a splice that removes del code points at pos and puts insert in their place,
// and the text expected after.
struct SpliceCase {
  std::string before;
  std::size_t pos;
  std::size_t del;
  std::string insert;
  std::string after;
};

void PrintTo(const SpliceCase& c, std::ostream* os) {
  *os << '"' << c.before << "\" splice " << c.pos << ',' << c.del << " \"" << c.insert << '"';
}

class TextSplice : public testing::TestWithParam<SpliceCase> {};

TEST_P(TextSplice, HoldsExactlyTheSplicedText) {
  const auto& c = GetParam();
  doc::Document d;
  auto t = *d.put_object(doc::ROOT, "t", doc::ObjKind::Text);
  ASSERT_TRUE(d.splice_text(t, 0, 0, c.before));
  // The commit makes the splice work on committed text rather than on characters still pending in
  // the same transaction.
  ASSERT_TRUE(d.commit());
  ASSERT_TRUE(d.splice_text(t, c.pos, c.del, c.insert));
  EXPECT_EQ(*d.text(t), c.after);
}

// Positions count code points: in Straße, pos 4 is ß, so deleting two removes ße. A splice at pos
// 3 of abc, its length, appends, and an empty splice changes nothing.
INSTANTIATE_TEST_SUITE_P(Cases, TextSplice,
                         testing::Values(SpliceCase{"", 0, 0, "abc", "abc"}, SpliceCase{"abc", 3, 0, "def", "abcdef"},
                                         SpliceCase{"abc", 0, 3, "", ""}, SpliceCase{"abc", 1, 1, "XY", "aXYc"},
                                         SpliceCase{"Straße", 4, 2, "sse", "Strasse"},
                                         SpliceCase{"日本語", 1, 1, "🗺️", "日🗺️語"},
                                         SpliceCase{"abc", 0, 0, "", "abc"}));

TEST(TextSplice, DiffedSpliceTouchesOnlyTheMiddle) {
  doc::Document d;
  auto t = *d.put_object(doc::ROOT, "t", doc::ObjKind::Text);
  ASSERT_TRUE(doc::splice_text_diffed(d, t, "München Hauptbahnhof"));
  ASSERT_TRUE(d.commit());
  ASSERT_TRUE(doc::splice_text_diffed(d, t, "München Hbf Süd"));
  EXPECT_EQ(*d.text(t), "München Hbf Süd");
  // "München H" stays, "auptbahnhof" and "bf Süd" share no suffix: 11 deletions and one
  // insertion run.
  EXPECT_EQ(d.pending_ops(), 12u);
  ASSERT_TRUE(d.commit());
  // Splicing in the same text finds no difference and queues no ops.
  ASSERT_TRUE(doc::splice_text_diffed(d, t, "München Hbf Süd"));
  EXPECT_EQ(d.pending_ops(), 0u);
  // The common prefix Mün and suffix " Hbf Süd" leave chen in the middle: four ops, one per
  // deleted code point, and nothing to insert.
  ASSERT_TRUE(doc::splice_text_diffed(d, t, "Mün Hbf Süd"));
  EXPECT_EQ(*d.text(t), "Mün Hbf Süd");
  EXPECT_EQ(d.pending_ops(), 4u);
}

// A call that must fail, given a map, a list of one element and the text ab, all committed,
// together with the error code it must return.
struct BadCall {
  const char* name;
  std::function<doc::ErrorCode(doc::Document&, doc::ObjId map, doc::ObjId list, doc::ObjId text)> call;
  doc::ErrorCode expected;
};

// If the call wrongly succeeds, this returns Storage, a code no case expects, so the case fails
// instead of reading error() from a value.
template <typename T>
doc::ErrorCode code_of(const doc::Result<T>& r) {
  EXPECT_FALSE(r.has_value());
  return r ? doc::ErrorCode::Storage : r.error().code;
}

TEST(DocumentErrors, BadIdsKindsAndIndicesAreValues) {
  // The list has length 1, so inserting at 2 or deleting at 1 overshoots. The text has length 2,
  // so a splice at 3 overshoots, and deleting two from pos 1 would reach 3.
  const std::vector<BadCall> cases = {
      {"unknown object", [](auto& d, auto, auto, auto) { return code_of(d.get(doc::ObjId{999}, "k")); },
       doc::ErrorCode::NoSuchObject},
      {"key on a list", [](auto& d, auto, auto l, auto) { return code_of(d.get(l, "k")); },
       doc::ErrorCode::WrongObjectKind},
      {"put on a text", [](auto& d, auto, auto, auto t) { return code_of(d.put(t, "k", true)); },
       doc::ErrorCode::WrongObjectKind},
      {"index on a map", [](auto& d, auto m, auto, auto) { return code_of(d.get_at(m, 0)); },
       doc::ErrorCode::WrongObjectKind},
      {"length of a map", [](auto& d, auto m, auto, auto) { return code_of(d.length(m)); },
       doc::ErrorCode::WrongObjectKind},
      {"insert past the end",
       [](auto& d, auto, auto l, auto) { return code_of(d.insert_object(l, 2, doc::ObjKind::Map)); },
       doc::ErrorCode::IndexOutOfRange},
      {"delete past the end", [](auto& d, auto, auto l, auto) { return code_of(d.delete_at(l, 1)); },
       doc::ErrorCode::IndexOutOfRange},
      {"splice past the end", [](auto& d, auto, auto, auto t) { return code_of(d.splice_text(t, 3, 0, "x")); },
       doc::ErrorCode::IndexOutOfRange},
      {"splice deletes too much", [](auto& d, auto, auto, auto t) { return code_of(d.splice_text(t, 1, 2, "")); },
       doc::ErrorCode::IndexOutOfRange},
      {"splice of bad UTF-8", [](auto& d, auto, auto, auto t) { return code_of(d.splice_text(t, 0, 0, "\xC3\x28")); },
       doc::ErrorCode::InvalidUtf8},
      {"text of a map", [](auto& d, auto m, auto, auto) { return code_of(d.text(m)); },
       doc::ErrorCode::WrongObjectKind},
  };
  for (const auto& c : cases) {
    doc::Document d;
    auto m = *d.put_object(doc::ROOT, "m", doc::ObjKind::Map);
    auto l = *d.put_object(doc::ROOT, "l", doc::ObjKind::List);
    ASSERT_TRUE(d.insert_object(l, 0, doc::ObjKind::Map));
    auto t = *d.put_object(doc::ROOT, "t", doc::ObjKind::Text);
    ASSERT_TRUE(d.splice_text(t, 0, 0, "ab"));
    ASSERT_TRUE(d.commit());
    // A failed call must leave no trace: no pending ops, the same content and the same heads.
    const auto heads = d.heads();
    EXPECT_EQ(c.call(d, m, l, t), c.expected) << c.name;
    EXPECT_EQ(d.pending_ops(), 0u) << c.name;
    EXPECT_EQ(*d.text(t), "ab") << c.name;
    EXPECT_EQ(*d.length(l), 1u) << c.name;
    EXPECT_EQ(d.heads(), heads) << c.name;
  }
}

TEST(DocumentTransactions, CommitMakesOneChangeAndMovesHeads) {
  doc::Document d;
  EXPECT_TRUE(d.heads().empty());
  // A commit with nothing pending succeeds but makes no change, so it carries no hash.
  auto none = d.commit();
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());
  ASSERT_TRUE(d.put(doc::ROOT, "a", true));
  ASSERT_TRUE(d.put(doc::ROOT, "b", false));
  // Each put is one pending op until commit bundles them into one change.
  EXPECT_EQ(d.pending_ops(), 2u);
  auto first = d.commit();
  ASSERT_TRUE(first && first->has_value());
  EXPECT_EQ(d.heads(), std::vector<doc::ChangeHash>{**first});
  EXPECT_EQ(d.pending_ops(), 0u);
  ASSERT_TRUE(d.put(doc::ROOT, "a", false));
  auto second = d.commit();
  ASSERT_TRUE(second && second->has_value());
  // The second commit replaces the first as the only head.
  EXPECT_NE(**first, **second);
  EXPECT_EQ(d.heads(), std::vector<doc::ChangeHash>{**second});
}

TEST(DocumentTransactions, RollbackUndoesEveryKindOfOperation) {
  doc::Document d;
  auto maps = *d.put_object(doc::ROOT, "maps_v2", doc::ObjKind::Map);
  auto list = *d.put_object(maps, "list", doc::ObjKind::List);
  ASSERT_TRUE(d.insert_object(list, 0, doc::ObjKind::Map));
  auto text = *d.put_object(maps, "text", doc::ObjKind::Text);
  ASSERT_TRUE(d.splice_text(text, 0, 0, "hello"));
  ASSERT_TRUE(d.put(maps, "n", std::uint64_t{1}));
  ASSERT_TRUE(d.commit());
  const auto heads = d.heads();

  ASSERT_TRUE(d.put(maps, "n", std::uint64_t{2}));
  // The list loses its key but is still edited by id below. Rollback must undo the put, the key
  // delete, the splice, the new text and both list edits together.
  ASSERT_TRUE(d.delete_key(maps, "list"));
  ASSERT_TRUE(d.splice_text(text, 1, 3, "ELL"));
  auto extra = *d.put_object(maps, "extra", doc::ObjKind::Text);
  ASSERT_TRUE(d.splice_text(extra, 0, 0, "gone"));
  ASSERT_TRUE(d.delete_at(list, 0));
  ASSERT_TRUE(d.insert_object(list, 0, doc::ObjKind::List));
  d.rollback();

  EXPECT_EQ(d.pending_ops(), 0u);
  EXPECT_EQ(d.heads(), heads);
  EXPECT_EQ(get(d, maps, "n"), doc::Value(std::uint64_t{1}));
  // Still sorted; the key "extra", made only in the dropped writes, is gone.
  EXPECT_EQ(*d.keys(maps), (std::vector<std::string>{"list", "n", "text"}));
  EXPECT_EQ(*d.text(text), "hello");
  EXPECT_EQ(*d.length(list), 1u);
  EXPECT_EQ(std::get<doc::Object>(**d.get_at(list, 0)).kind, doc::ObjKind::Map);

  // After a rollback the document goes on as if the dropped writes never happened.
  ASSERT_TRUE(d.splice_text(text, 5, 0, "!"));
  ASSERT_TRUE(d.commit());
  EXPECT_EQ(*d.text(text), "hello!");
}

TEST(DocumentActor, ActorIdIsKeptAndValidated) {
  auto d = doc::Document::with_actor({1, 2, 3});
  ASSERT_TRUE(d);
  EXPECT_EQ(d->actor_id(), (doc::ActorId{1, 2, 3}));
  // An empty actor id and one of 256 bytes are refused; three bytes are accepted.
  EXPECT_FALSE(doc::Document::with_actor({}));
  EXPECT_FALSE(doc::Document::with_actor(doc::ActorId(256, 1)));
  doc::Document a;
  doc::Document b;
  // A default document gets a 16-byte actor id of its own, different from another document's.
  EXPECT_EQ(a.actor_id().size(), 16u);
  EXPECT_NE(a.actor_id(), b.actor_id());
}

}  // namespace

namespace following {

// Pairs each edit's object index with its key. A refused edited_since becomes an empty list here,
// so tests that must tell refusal from no edits call edited_since directly.
std::vector<std::pair<std::uint32_t, std::string>> edits_of(const doc::Document& d, std::uint64_t since) {
  std::vector<std::pair<std::uint32_t, std::string>> out;
  const auto edits = d.edited_since(since).value_or(std::vector<doc::Document::Edit>{});
  for (const auto& e : edits) out.emplace_back(e.obj.index, std::string(e.key));
  return out;
}

TEST(DocumentFollowing, ReadsKeepTheVersionAndEveryEditOrUndoMovesIt) {
  doc::Document d;
  const auto start = d.version();
  auto map = *d.put_object(doc::ROOT, "m", doc::ObjKind::Map);
  auto list = *d.put_object(map, "l", doc::ObjKind::List);
  auto text = *d.put_object(map, "t", doc::ObjKind::Text);
  ASSERT_TRUE(d.commit());
  const auto made = d.version();
  // Making objects and committing moves the version forward.
  EXPECT_GT(made, start);
  (void)d.get(map, "l");
  (void)d.keys(map);
  EXPECT_EQ(d.version(), made) << "reads changed the version";

  ASSERT_TRUE(d.put(map, "k", true));
  ASSERT_TRUE(d.insert_object(list, 0, doc::ObjKind::Map));
  ASSERT_TRUE(d.splice_text(text, 0, 0, "ab"));
  using Edits = std::vector<std::pair<std::uint32_t, std::string>>;
  // Edits come back in the order made; the map edit carries its key, while the list and text edits
  // have an empty key.
  EXPECT_EQ(edits_of(d, made), (Edits{{map.index, "k"}, {list.index, ""}, {text.index, ""}}));
  const auto written = d.version();
  d.rollback();
  // The rollback undoes three writes, and edited_since reports them as three edits after written.
  EXPECT_GT(d.version(), written) << "a rollback changes what reads answer";
  EXPECT_EQ(edits_of(d, written).size(), 3u);

  EXPECT_EQ(d.parent(list), map);
  EXPECT_EQ(d.parent(map), doc::ROOT);
  // Neither the root nor an unknown id has a parent.
  EXPECT_EQ(d.parent(doc::ROOT), std::nullopt);
  EXPECT_EQ(d.parent(doc::ObjId{999}), std::nullopt);
}

TEST(DocumentFollowing, AnotherDocumentsVersionOrOneTooFarBackIsNotFollowed) {
  doc::Document a;
  doc::Document b;
  ASSERT_TRUE(a.put(doc::ROOT, "k", true));
  ASSERT_TRUE(b.put(doc::ROOT, "k", true));
  // Versions differ between documents, and a document refuses another's version rather than
  // answering with a list.
  EXPECT_NE(a.version(), b.version());
  EXPECT_FALSE(a.edited_since(b.version()));
  EXPECT_TRUE(a.edited_since(a.version()).value().empty());

  const auto old = a.version();
  // 70000 puts run past the remembered edits, so edited_since(old) is refused; going ten back from
  // now gives exactly ten edits, one per put.
  for (std::uint64_t i = 0; i < 70000; ++i) ASSERT_TRUE(a.put(doc::ROOT, "n", i));
  EXPECT_FALSE(a.edited_since(old)) << "more edits than are remembered";
  EXPECT_EQ(a.edited_since(a.version() - 10).value().size(), 10u);
}

// Keeps a copy of every change the document stores.
struct Capture : doc::ChangeSink {
  // Points at the test's vector, which the sink fills but does not own.
  std::vector<std::pair<doc::ChangeHash, std::vector<std::uint8_t>>>* out;
  explicit Capture(std::vector<std::pair<doc::ChangeHash, std::vector<std::uint8_t>>>* o) : out(o) {}
  // Keeps each change's hash with a copy of its bytes; returning an empty result reports the store
  // as done, so the commit stands.
  doc::Result<void> store(std::span<const doc::StoredChange> changes) override {
    for (const auto& c : changes) out->emplace_back(c.hash, std::vector<std::uint8_t>(c.bytes.begin(), c.bytes.end()));
    return {};
  }
};

// A change lost to a damaged store costs only the changes that build on what it made; should
// it come after all (from a peer), it fills its place and what needed it follows.
TEST(DocumentRestore, ChangesAreCheckedAgainstTheirHashAndALostOneCostsOnlyWhatBuildsOnIt) {
  std::vector<std::pair<doc::ChangeHash, std::vector<std::uint8_t>>> stored;
  doc::Document source;
  source.set_change_sink(std::make_unique<Capture>(&stored));
  ASSERT_TRUE(source.put(doc::ROOT, "k0", true));
  ASSERT_TRUE(source.commit());
  // Change 1 makes map m and key k1, and change 3 writes inside m, so it needs what change 1 made.
  // Change 2 writes only k2 on the root.
  const auto made = *source.put_object(doc::ROOT, "m", doc::ObjKind::Map);
  ASSERT_TRUE(source.put(doc::ROOT, "k1", true));
  ASSERT_TRUE(source.commit());
  ASSERT_TRUE(source.put(doc::ROOT, "k2", true));
  ASSERT_TRUE(source.commit());
  ASSERT_TRUE(source.put(made, "inside", true));
  ASSERT_TRUE(source.commit());
  ASSERT_EQ(stored.size(), 4u);
  // Pairs a stored hash with its own bytes, as a store would hand them back.
  const auto change = [&](std::size_t i) { return doc::StoredChange{stored[i].first, stored[i].second}; };

  doc::Document whole;
  // Restored in order, no change waits and the heads match the source's.
  for (std::size_t i = 0; i < 4; ++i) EXPECT_TRUE(whole.restore(change(i))) << i;
  EXPECT_TRUE(whole.apply_waiting().empty());
  EXPECT_EQ(whole.heads(), source.heads());

  doc::Document damaged;
  EXPECT_TRUE(damaged.restore(change(0)));
  // Change 1 is never restored intact: once as its bytes under change 2's hash, and once cut
  // short. Both are refused.
  EXPECT_FALSE(damaged.restore({stored[2].first, stored[1].second})) << "bytes under another change's hash";
  auto cut = stored[1].second;
  cut.pop_back();
  EXPECT_FALSE(damaged.restore({stored[1].first, cut})) << "a cut change";
  EXPECT_TRUE(damaged.restore(change(2))) << "a readable change waits for its dependency";
  EXPECT_TRUE(damaged.restore(change(3)));
  // apply_waiting returns the changes it had to leave out: change 3 writes into m, which only
  // change 1 made. Change 2 touches a root key, so it is applied even though it follows change 1.
  EXPECT_EQ(damaged.apply_waiting(), std::vector<doc::ChangeHash>{stored[3].first})
      << "only the change into the lost change's map is left out";
  EXPECT_EQ(damaged.waiting_changes(), 0u);
  EXPECT_TRUE(damaged.get(doc::ROOT, "k0")->has_value());
  EXPECT_FALSE(damaged.get(doc::ROOT, "k1")->has_value());
  EXPECT_TRUE(damaged.get(doc::ROOT, "k2")->has_value()) << "a change of another key is kept";
  EXPECT_TRUE(stored.size() == 4u) << "restoring passed changes to a sink";

  // The lost change comes back from the source, behind a later change of its actor.
  ASSERT_TRUE(damaged.merge(source));
  // The merge supplies change 1, so change 3 can follow it and the heads meet the source's.
  EXPECT_EQ(damaged.heads(), source.heads());
  EXPECT_TRUE(damaged.get(doc::ROOT, "k1")->has_value());
  const auto m = damaged.get(doc::ROOT, "m");
  ASSERT_TRUE(m && *m);
  EXPECT_TRUE(damaged.get(std::get<doc::Object>(**m).id, "inside")->has_value());
}

}  // namespace following
