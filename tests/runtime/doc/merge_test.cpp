// Several replicas: convergence over generated histories, conflicts, changes that arrive
// before their dependencies, and saving and loading.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <random>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "kavra_ui/doc/document.h"
#include "kavra_ui/doc/text_diff.h"

namespace doc = kavra_ui::doc;

namespace {

// The whole materialised content, every concurrent value included, as one text.
void dump_value(const doc::Document& d, const doc::Value& v, std::ostream& out);

void dump_object(const doc::Document& d, doc::Object obj, std::ostream& out) {
  switch (obj.kind) {
    case doc::ObjKind::Map: {
      out << '{';
      const auto keys = d.keys(obj.id).value();
      for (const auto& key : keys) {
        out << key << ":[";
        const auto values = d.get_all(obj.id, key).value();
        for (const auto& v : values) dump_value(d, v, out);
        out << "]=";
        dump_value(d, **d.get(obj.id, key), out);
        out << ',';
      }
      out << '}';
      break;
    }
    case doc::ObjKind::List:
      out << '[';
      for (std::size_t i = 0; i < *d.length(obj.id); ++i) {
        dump_value(d, **d.get_at(obj.id, i), out);
        out << ',';
      }
      out << ']';
      break;
    case doc::ObjKind::Text: out << "text\"" << *d.text(obj.id) << '"'; break;
  }
}

void dump_value(const doc::Document& d, const doc::Value& v, std::ostream& out) {
  std::visit(
      [&](const auto& x) {
        using X = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<X, doc::Object>) {
          dump_object(d, x, out);
        } else if constexpr (std::is_same_v<X, std::string>) {
          out << "s\"" << x << '"';
        } else if constexpr (std::is_same_v<X, bool>) {
          out << (x ? "true" : "false");
        } else if constexpr (std::is_same_v<X, double>) {
          out << "f" << x;
        } else if constexpr (std::is_same_v<X, std::int64_t>) {
          out << "i" << x;
        } else {
          out << "u" << x;
        }
      },
      v);
}

std::string dump(const doc::Document& d) {
  std::ostringstream out;
  dump_object(d, doc::Object{doc::ObjKind::Map, doc::ROOT}, out);
  return out.str();
}

doc::Document replica(std::uint8_t n) { return std::move(*doc::Document::with_actor({n, 0xA0})); }

doc::Document clone(const doc::Document& d, std::uint8_t actor) {
  auto copy = replica(actor);
  EXPECT_TRUE(copy.merge(d));
  return copy;
}

// Objects reachable from the root, by kind.
struct Reachable {
  std::vector<doc::ObjId> maps, lists, texts;
};

void collect(const doc::Document& d, doc::Object obj, Reachable& r) {
  auto visit = [&](const doc::Value& v) {
    if (const auto* o = std::get_if<doc::Object>(&v)) collect(d, *o, r);
  };
  switch (obj.kind) {
    case doc::ObjKind::Map: {
      r.maps.push_back(obj.id);
      const auto keys = d.keys(obj.id).value();
      for (const auto& key : keys) visit(**d.get(obj.id, key));
      break;
    }
    case doc::ObjKind::List:
      r.lists.push_back(obj.id);
      for (std::size_t i = 0; i < *d.length(obj.id); ++i) visit(**d.get_at(obj.id, i));
      break;
    case doc::ObjKind::Text: r.texts.push_back(obj.id); break;
  }
}

class History {
 public:
  explicit History(std::uint64_t seed) : rng_(seed) {}

  void random_transaction(doc::Document& d) {
    const int ops = pick(1, 6);
    for (int k = 0; k < ops; ++k) random_op(d);
    ASSERT_TRUE(d.commit());
  }

  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  std::mt19937_64& rng() { return rng_; }

 private:
  std::string key() { return fmt::format("k{}", pick(0, 3)); }

  std::string piece() {
    static const char* const pieces[] = {"a", "ß", "日本", "🗺️", "é", "xyz", " ", "Ω"};
    std::string s;
    for (int n = pick(0, 3); n > 0; --n) s += pieces[pick(0, 7)];
    return s;
  }

  doc::Scalar scalar() {
    switch (pick(0, 4)) {
      case 0: return piece();
      case 1: return pick(0, 1) == 1;
      case 2: return static_cast<double>(pick(-1000, 1000)) / 8.0;
      case 3: return static_cast<std::int64_t>(pick(-50, 50));
      default: return static_cast<std::uint64_t>(pick(0, 50));
    }
  }

  void random_op(doc::Document& d) {
    Reachable r;
    collect(d, doc::Object{doc::ObjKind::Map, doc::ROOT}, r);
    const auto of = [&](const std::vector<doc::ObjId>& v) { return v[pick(0, static_cast<int>(v.size()) - 1)]; };
    const int choice = pick(0, 9);
    if (choice <= 2 || (r.lists.empty() && r.texts.empty())) {
      auto map = of(r.maps);
      switch (pick(0, 5)) {
        case 0: ASSERT_TRUE(d.delete_key(map, key())); break;
        case 1: ASSERT_TRUE(d.put_object(map, key(), doc::ObjKind::Map)); break;
        case 2: ASSERT_TRUE(d.put_object(map, key(), doc::ObjKind::List)); break;
        case 3: ASSERT_TRUE(d.put_object(map, key(), doc::ObjKind::Text)); break;
        default: ASSERT_TRUE(d.put(map, key(), scalar())); break;
      }
    } else if (choice <= 5 && !r.lists.empty()) {
      auto list = of(r.lists);
      const auto len = static_cast<int>(*d.length(list));
      if (len > 0 && pick(0, 2) == 0) {
        ASSERT_TRUE(d.delete_at(list, static_cast<std::size_t>(pick(0, len - 1))));
      } else {
        const auto kind = static_cast<doc::ObjKind>(pick(0, 2));
        ASSERT_TRUE(d.insert_object(list, static_cast<std::size_t>(pick(0, len)), kind));
      }
    } else if (!r.texts.empty()) {
      auto text = of(r.texts);
      const auto len = static_cast<int>(*d.length(text));
      const int pos = pick(0, len);
      const int del = pick(0, std::min(2, len - pos));
      ASSERT_TRUE(d.splice_text(text, static_cast<std::size_t>(pos), static_cast<std::size_t>(del), piece()));
    } else {
      ASSERT_TRUE(d.put(of(r.maps), key(), scalar()));
    }
  }

  std::mt19937_64 rng_;
};

std::uint64_t test_seed() {
  if (const char* s = std::getenv("KAVRA_DOC_SEED")) return std::strtoull(s, nullptr, 10);
  return std::random_device{}();
}

void expect_converged(const std::vector<doc::Document*>& replicas, std::uint64_t seed) {
  const auto content = dump(*replicas[0]);
  for (const auto* r : replicas) {
    EXPECT_EQ(dump(*r), content) << "seed " << seed;
    EXPECT_EQ(r->heads(), replicas[0]->heads()) << "seed " << seed;
  }
}

TEST(Convergence, ThreeReplicasOverGeneratedHistories) {
  const std::uint64_t seed = test_seed();
  std::cout << "convergence seed " << seed << " (set KAVRA_DOC_SEED to repeat)\n";
  History h(seed);
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE("seed " + std::to_string(seed) + fmt::format(" round {}", round));
    auto a = replica(1);
    auto b = replica(2);
    auto c = replica(3);
    std::vector<doc::Document*> all{&a, &b, &c};
    for (int step = 0; step < 60; ++step) {
      auto& d = *all[static_cast<std::size_t>(h.pick(0, 2))];
      if (h.pick(0, 3) == 0) {
        auto& other = *all[static_cast<std::size_t>(h.pick(0, 2))];
        ASSERT_TRUE(d.merge(other));
      } else {
        ASSERT_NO_FATAL_FAILURE(h.random_transaction(d));
      }
    }
    // Merge in an order of its own for each replica, twice over.
    for (int pass = 0; pass < 2; ++pass) {
      std::vector<int> order{0, 1, 2, 0, 1, 2};
      std::shuffle(order.begin(), order.end(), h.rng());
      for (std::size_t k = 0; k + 1 < order.size(); ++k) {
        ASSERT_TRUE(all[static_cast<std::size_t>(order[k])]->merge(*all[static_cast<std::size_t>(order[k + 1])]));
      }
    }
    ASSERT_TRUE(a.merge(b));
    ASSERT_TRUE(a.merge(c));
    ASSERT_TRUE(b.merge(a));
    ASSERT_TRUE(c.merge(a));
    expect_converged(all, seed);

    // Saving, loading and merging again change nothing.
    const auto content = dump(a);
    const auto heads = a.heads();
    auto loaded = doc::Document::load(*a.save());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(dump(*loaded), content);
    EXPECT_EQ(loaded->heads(), heads);
    ASSERT_TRUE(b.merge(*loaded));
    ASSERT_TRUE(loaded->merge(c));
    EXPECT_EQ(dump(b), content);
    EXPECT_EQ(b.heads(), heads);
    EXPECT_EQ(dump(*loaded), content);
  }
}

// A document read from a snapshot keeps its texts packed until an edit needs them; the same
// edits and merges must give what they give on the document the snapshot was taken of.
TEST(Convergence, ADocumentFromASnapshotTakesEditsAndMergesAsTheOriginal) {
  const std::uint64_t seed = test_seed();
  std::cout << "snapshot seed " << seed << " (set KAVRA_DOC_SEED to repeat)\n";
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE("seed " + std::to_string(seed) + fmt::format(" round {}", round));
    History h(seed + static_cast<std::uint64_t>(round));
    auto a = replica(1);
    auto peer = replica(2);
    for (int step = 0; step < 40; ++step) ASSERT_NO_FATAL_FAILURE(h.random_transaction(step % 4 == 0 ? peer : a));
    ASSERT_TRUE(a.merge(peer));
    auto restored = doc::Document::from_snapshot(a.snapshot());
    ASSERT_TRUE(restored);
    EXPECT_EQ(dump(*restored), dump(a));
    EXPECT_EQ(restored->heads(), a.heads());
    // The restored one goes on with edits (texts edited, lists and maps changed) on its packed
    // texts; the original takes them as changes and reads the same.
    History edits(seed ^ 0x5EED);
    for (int step = 0; step < 30; ++step) ASSERT_NO_FATAL_FAILURE(edits.random_transaction(*restored));
    ASSERT_TRUE(a.merge(*restored));
    EXPECT_EQ(dump(*restored), dump(a));
    EXPECT_EQ(restored->heads(), a.heads());
    // A peer's concurrent edits merge into both alike, and an undone splice leaves no trace.
    for (int step = 0; step < 10; ++step) ASSERT_NO_FATAL_FAILURE(h.random_transaction(peer));
    ASSERT_TRUE(a.merge(peer));
    ASSERT_TRUE(restored->merge(peer));
    EXPECT_EQ(dump(*restored), dump(a));
    Reachable texts;
    collect(*restored, doc::Object{doc::ObjKind::Map, doc::ROOT}, texts);
    for (const auto t : texts.texts) ASSERT_TRUE(restored->splice_text(t, 0, *restored->length(t), "gone"));
    restored->rollback();
    EXPECT_EQ(dump(*restored), dump(a));
  }
}

// A snapshot leaves out the objects no read reaches any more: one under a deleted key, one a
// later write overwrote, and what they hold; an element hidden from a list keeps its object. A
// replica that had those objects goes on editing them (and what it makes in them): its changes
// merge into the document restored from the snapshot, which then reads as the original does.
TEST(Snapshot, LeavesOutWhatNoReadReachesAndTakesLateEditsOfItAsTheOriginalDoes) {
  auto a = replica(1);
  const auto place = a.put_object(doc::ROOT, "place", doc::ObjKind::Map).value();
  const auto name = a.put_object(place, "name", doc::ObjKind::Text).value();
  ASSERT_TRUE(a.splice_text(name, 0, 0, std::string(3000, 'n')));
  const auto tags = a.put_object(place, "tags", doc::ObjKind::List).value();
  ASSERT_TRUE(a.insert_object(tags, 0, doc::ObjKind::Map));
  const auto plan = a.put_object(doc::ROOT, "plan", doc::ObjKind::Text).value();
  ASSERT_TRUE(a.splice_text(plan, 0, 0, std::string(3000, 'p')));
  const auto list = a.put_object(doc::ROOT, "list", doc::ObjKind::List).value();
  const auto hidden = a.insert_object(list, 0, doc::ObjKind::Text).value();
  ASSERT_TRUE(a.splice_text(hidden, 0, 0, "hidden"));
  ASSERT_TRUE(a.commit());
  auto peer = clone(a, 2);
  const auto every_object = a.snapshot();

  ASSERT_TRUE(a.delete_key(doc::ROOT, "place"));
  ASSERT_TRUE(a.put_object(doc::ROOT, "plan", doc::ObjKind::Text));
  ASSERT_TRUE(a.delete_at(list, 0));
  ASSERT_TRUE(a.commit());
  const auto bytes = a.snapshot();
  EXPECT_LT(bytes.size() + 5000, every_object.size()) << "the two texts of 3,000 code points are left out";
  auto restored = doc::Document::from_snapshot(bytes);
  ASSERT_TRUE(restored);
  EXPECT_EQ(dump(*restored), dump(a));
  EXPECT_EQ(restored->heads(), a.heads());

  // The peer edits what went, makes objects in it and edits those in a later change.
  const auto edit = [&](auto&& write) {
    write();
    ASSERT_TRUE(peer.commit());
    ASSERT_TRUE(restored->merge(peer));
    ASSERT_TRUE(a.merge(peer));
    ASSERT_TRUE(peer.merge(a));
    EXPECT_EQ(dump(*restored), dump(a));
    EXPECT_EQ(dump(peer), dump(a));
    EXPECT_EQ(restored->heads(), a.heads());
  };
  doc::ObjId hours;
  ASSERT_NO_FATAL_FAILURE(edit([&] {
    ASSERT_TRUE(peer.splice_text(name, 10, 5, "renamed"));
    ASSERT_TRUE(peer.splice_text(plan, 0, 1, "older plan"));
    ASSERT_TRUE(peer.splice_text(hidden, 0, 0, "still "));
    ASSERT_TRUE(peer.put(place, "rating", std::int64_t{4}));
    hours = peer.put_object(place, "hours", doc::ObjKind::Map).value();
    ASSERT_TRUE(peer.insert_object(tags, 1, doc::ObjKind::Text));
    ASSERT_TRUE(peer.delete_at(tags, 0));
  }));
  ASSERT_NO_FATAL_FAILURE(edit([&] { ASSERT_TRUE(peer.put(hours, "mon", std::string("9-17"))); }));

  // Restored once more: what it passed over is listed as gone too, and edits of it still merge.
  auto again = doc::Document::from_snapshot(restored->snapshot());
  ASSERT_TRUE(again);
  EXPECT_EQ(dump(*again), dump(a));
  ASSERT_TRUE(peer.put(hours, "tue", std::string("9-12")));
  ASSERT_TRUE(peer.splice_text(name, 0, 0, "x"));
  ASSERT_TRUE(peer.commit());
  ASSERT_TRUE(again->merge(peer));
  ASSERT_TRUE(a.merge(peer));
  EXPECT_EQ(dump(*again), dump(a));
  EXPECT_EQ(again->heads(), a.heads());
}

// Snapshots of earlier builds hold every object and end before the list of those left out;
// they still read.
TEST(Snapshot, OneOfAnEarlierFormWithoutTheListOfObjectsLeftOutReads) {
  auto a = replica(1);
  History h(7);
  for (int step = 0; step < 30; ++step) ASSERT_NO_FATAL_FAILURE(h.random_transaction(a));
  // A copy of every object, so that none is left out and the list is empty: its count, the
  // last byte, is what the earlier form lacks.
  auto whole = replica(3);
  const auto made = whole.put_object(doc::ROOT, "all", doc::ObjKind::Text).value();
  ASSERT_TRUE(whole.splice_text(made, 0, 0, dump(a)));
  ASSERT_TRUE(whole.commit());
  auto bytes = whole.snapshot();
  ASSERT_EQ(bytes.back(), 0);
  bytes.pop_back();
  bytes[7] = 2;
  auto restored = doc::Document::from_snapshot(bytes);
  ASSERT_TRUE(restored);
  EXPECT_EQ(dump(*restored), dump(whole));
  EXPECT_EQ(restored->heads(), whole.heads());
  // Of the form that lists them, a cut list does not read.
  auto cut = a.snapshot();
  cut.pop_back();
  EXPECT_FALSE(doc::Document::from_snapshot(cut));
}

// Strings of a kilobyte and more are kept apart from what a change's hash covers, so that a
// store can drop them once later changes overwrote them.
TEST(DetachedStrings, AnOverwrittenLongStringCanLeaveItsChangeWhichStillMergesUnderItsHash) {
  std::vector<std::vector<std::uint8_t>> stored;
  struct Capture : doc::ChangeSink {
    std::vector<std::vector<std::uint8_t>>* out;
    explicit Capture(decltype(out) o) : out(o) {}
    doc::Result<void> store(std::span<const doc::StoredChange> changes) override {
      for (const auto& c : changes) out->emplace_back(c.bytes.begin(), c.bytes.end());
      return {};
    }
  };
  const auto plan = [](char c) { return std::string(1500, c) + "ü"; };
  auto a = replica(1);
  a.set_change_sink(std::make_unique<Capture>(&stored));
  ASSERT_TRUE(a.put(doc::ROOT, "plan", plan('a')));
  ASSERT_TRUE(a.put(doc::ROOT, "short", std::string("kept")));
  ASSERT_TRUE(a.commit());
  ASSERT_TRUE(a.put(doc::ROOT, "plan", plan('b')));
  ASSERT_TRUE(a.commit());
  ASSERT_EQ(stored.size(), 2u);

  // The first change's string was overwritten, the second's is current.
  auto first = a.without_overwritten(stored[0]);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->second, 0u);
  EXPECT_LT(first->first.size(), 500u);
  EXPECT_FALSE(a.without_overwritten(stored[1]));

  // A replica that lacks both, with a concurrent value of its own, takes the shortened change
  // under its hash: the dropped string never shows, the later one and its own do.
  auto b = replica(2);
  ASSERT_TRUE(b.put(doc::ROOT, "plan", std::string("mine")));
  ASSERT_TRUE(b.commit());
  ASSERT_TRUE(b.apply_change(first->first));
  ASSERT_TRUE(b.apply_change(stored[1]));
  EXPECT_EQ(*b.get_all(doc::ROOT, "plan"), (std::vector<doc::Value>{std::string("mine"), plan('b')}));
  EXPECT_EQ(std::get<std::string>(**b.get(doc::ROOT, "short")), "kept");
  auto whole = replica(3);
  ASSERT_TRUE(whole.merge(a));
  auto shortened = replica(4);
  ASSERT_TRUE(shortened.apply_change(first->first));
  ASSERT_TRUE(shortened.apply_change(stored[1]));
  EXPECT_EQ(shortened.heads(), whole.heads());
  EXPECT_EQ(dump(shortened), dump(whole));
  // And it saves and loads like any other.
  auto loaded = doc::Document::load(*shortened.save());
  ASSERT_TRUE(loaded);
  EXPECT_EQ(dump(*loaded), dump(whole));

  // A detached string that does not match its hash is refused like any damaged change.
  auto damaged = stored[1];
  damaged[damaged.size() - 10] ^= 0x01;
  auto c = replica(5);
  ASSERT_TRUE(c.apply_change(stored[0]));
  EXPECT_FALSE(c.apply_change(damaged));
  EXPECT_EQ(std::get<std::string>(**c.get(doc::ROOT, "plan")), plan('a'));
}

TEST(Conflicts, ConcurrentPutsStayVisibleAndPickOneWinner) {
  auto a = replica(1);
  ASSERT_TRUE(a.put_object(doc::ROOT, "maps_v2", doc::ObjKind::Map));
  ASSERT_TRUE(a.commit());
  auto b = clone(a, 2);
  auto maps_a = std::get<doc::Object>(**a.get(doc::ROOT, "maps_v2")).id;
  auto maps_b = std::get<doc::Object>(**b.get(doc::ROOT, "maps_v2")).id;
  ASSERT_TRUE(a.put(maps_a, "mode", std::string("car")));
  ASSERT_TRUE(a.commit());
  ASSERT_TRUE(b.put(maps_b, "mode", std::string("bike")));
  ASSERT_TRUE(b.commit());
  ASSERT_TRUE(a.merge(b));
  ASSERT_TRUE(b.merge(a));

  EXPECT_EQ(**a.get(maps_a, "mode"), **b.get(maps_b, "mode"));
  auto all_a = *a.get_all(maps_a, "mode");
  EXPECT_EQ(all_a, *b.get_all(maps_b, "mode"));
  ASSERT_EQ(all_a.size(), 2u);
  EXPECT_NE(all_a[0], all_a[1]);
  EXPECT_EQ(all_a.back(), **a.get(maps_a, "mode"));
  EXPECT_EQ(a.heads().size(), 2u);
  EXPECT_EQ(a.heads(), b.heads());

  // A later write on either side names both values and overwrites them.
  ASSERT_TRUE(b.put(maps_b, "mode", std::string("foot")));
  ASSERT_TRUE(b.commit());
  ASSERT_TRUE(a.merge(b));
  EXPECT_EQ(*a.get_all(maps_a, "mode"), std::vector<doc::Value>{std::string("foot")});
  EXPECT_EQ(a.heads().size(), 1u);
}

TEST(Conflicts, ConcurrentFlagsAndDeletes) {
  auto a = replica(1);
  auto entry = *a.put_object(doc::ROOT, "place", doc::ObjKind::Map);
  ASSERT_TRUE(a.put(entry, "deleted", false));
  ASSERT_TRUE(a.put(entry, "name", std::string("x")));
  ASSERT_TRUE(a.commit());
  auto b = clone(a, 2);
  auto entry_b = std::get<doc::Object>(**b.get(doc::ROOT, "place")).id;
  ASSERT_TRUE(a.put(entry, "deleted", true));
  ASSERT_TRUE(a.delete_key(entry, "name"));
  ASSERT_TRUE(a.commit());
  ASSERT_TRUE(b.put(entry_b, "deleted", false));
  ASSERT_TRUE(b.put(entry_b, "name", std::string("y")));
  ASSERT_TRUE(b.commit());
  ASSERT_TRUE(a.merge(b));
  ASSERT_TRUE(b.merge(a));
  for (auto* d : {&a, &b}) {
    auto e = std::get<doc::Object>(**d->get(doc::ROOT, "place")).id;
    auto flags = *d->get_all(e, "deleted");
    ASSERT_EQ(flags.size(), 2u);
    EXPECT_NE(std::ranges::find(flags, doc::Value(true)), flags.end());
    // A put concurrent with a delete of the same key survives it.
    EXPECT_EQ(*d->get_all(e, "name"), std::vector<doc::Value>{std::string("y")});
  }
}

TEST(Conflicts, ConcurrentTextEditsAndListInsertsInterleaveTheSameWay) {
  auto a = replica(1);
  auto t = *a.put_object(doc::ROOT, "name", doc::ObjKind::Text);
  ASSERT_TRUE(doc::splice_text_diffed(a, t, "Marienplatz"));
  auto l = *a.put_object(doc::ROOT, "list", doc::ObjKind::List);
  ASSERT_TRUE(a.insert_object(l, 0, doc::ObjKind::Text));
  ASSERT_TRUE(a.commit());
  auto b = clone(a, 2);
  auto tb = std::get<doc::Object>(**b.get(doc::ROOT, "name")).id;
  auto lb = std::get<doc::Object>(**b.get(doc::ROOT, "list")).id;
  ASSERT_TRUE(doc::splice_text_diffed(a, t, "Am Marienplatz"));
  ASSERT_TRUE(a.insert_object(l, 1, doc::ObjKind::Map));
  ASSERT_TRUE(a.commit());
  ASSERT_TRUE(doc::splice_text_diffed(b, tb, "Marienplatz 1, München"));
  ASSERT_TRUE(b.insert_object(lb, 1, doc::ObjKind::List));
  ASSERT_TRUE(b.delete_at(lb, 0));
  ASSERT_TRUE(b.commit());
  ASSERT_TRUE(a.merge(b));
  ASSERT_TRUE(b.merge(a));
  EXPECT_EQ(*a.text(t), "Am Marienplatz 1, München");
  EXPECT_EQ(*b.text(tb), "Am Marienplatz 1, München");
  EXPECT_EQ(dump(a), dump(b));
  EXPECT_EQ(*a.length(l), 2u);
}

// Records every change a document takes, as a persistent store would.
class Recorder : public doc::ChangeSink {
 public:
  explicit Recorder(std::vector<std::vector<std::uint8_t>>& out) : out_(out) {}
  doc::Result<void> store(std::span<const doc::StoredChange> changes) override {
    for (const auto& c : changes) out_.emplace_back(c.bytes.begin(), c.bytes.end());
    return {};
  }

 private:
  std::vector<std::vector<std::uint8_t>>& out_;
};

TEST(CausalOrder, ChangesWaitForTheirDependencies) {
  std::vector<std::vector<std::uint8_t>> changes;
  auto a = replica(1);
  a.set_change_sink(std::make_unique<Recorder>(changes));
  auto m = *a.put_object(doc::ROOT, "m", doc::ObjKind::Map);
  ASSERT_TRUE(a.commit());
  ASSERT_TRUE(a.put(m, "x", std::uint64_t{1}));
  ASSERT_TRUE(a.commit());
  ASSERT_TRUE(a.put(m, "x", std::uint64_t{2}));
  ASSERT_TRUE(a.commit());
  ASSERT_EQ(changes.size(), 3u);

  auto b = replica(2);
  ASSERT_TRUE(b.apply_change(changes[2]));
  ASSERT_TRUE(b.apply_change(changes[1]));
  EXPECT_EQ(b.waiting_changes(), 2u);
  EXPECT_TRUE(b.keys(doc::ROOT)->empty());
  ASSERT_TRUE(b.apply_change(changes[0]));
  EXPECT_EQ(b.waiting_changes(), 0u);
  EXPECT_EQ(dump(b), dump(a));
  EXPECT_EQ(b.heads(), a.heads());
  ASSERT_TRUE(b.apply_change(changes[1]));  // a duplicate changes nothing
  EXPECT_EQ(b.heads(), a.heads());
}

TEST(CausalOrder, FailingStoreUndoesTheCommit) {
  class Refusing : public doc::ChangeSink {
    doc::Result<void> store(std::span<const doc::StoredChange>) override {
      return std::unexpected(doc::Error{doc::ErrorCode::Storage, "disk full"});
    }
  };
  doc::Document d;
  ASSERT_TRUE(d.put(doc::ROOT, "kept", true));
  ASSERT_TRUE(d.commit());
  const auto heads = d.heads();
  d.set_change_sink(std::make_unique<Refusing>());
  ASSERT_TRUE(d.put(doc::ROOT, "lost", true));
  auto committed = d.commit();
  ASSERT_FALSE(committed);
  EXPECT_EQ(committed.error().code, doc::ErrorCode::Storage);
  EXPECT_EQ(d.heads(), heads);
  EXPECT_EQ(*d.keys(doc::ROOT), std::vector<std::string>{"kept"});
  EXPECT_EQ(d.pending_ops(), 0u);
}

TEST(SaveLoad, BadBytesGiveAnErrorValue) {
  auto a = replica(1);
  auto t = *a.put_object(doc::ROOT, "t", doc::ObjKind::Text);
  ASSERT_TRUE(a.splice_text(t, 0, 0, "héllo"));
  ASSERT_TRUE(a.commit());
  ASSERT_TRUE(a.put(doc::ROOT, "n", 1.5));
  ASSERT_TRUE(a.commit());
  const auto good = *a.save();
  ASSERT_TRUE(doc::Document::load(good));

  std::vector<std::vector<std::uint8_t>> bad{{}, {'K', 'V'}, std::vector<std::uint8_t>(good.size(), 0xFF)};
  // Every truncation, and a flip of every byte, is refused or gives a document that
  // still reads; none may crash.
  for (std::size_t n = 0; n < good.size(); ++n)
    bad.emplace_back(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
  for (const auto& bytes : bad) {
    auto loaded = doc::Document::load(bytes);
    ASSERT_FALSE(loaded) << bytes.size() << " bytes";
    EXPECT_TRUE(loaded.error().code == doc::ErrorCode::BadBytes ||
                loaded.error().code == doc::ErrorCode::MissingDependency);
  }
  for (std::size_t i = 0; i < good.size(); ++i) {
    auto flipped = good;
    flipped[i] ^= 0x5A;
    if (auto loaded = doc::Document::load(flipped)) dump(*loaded);
  }
  auto with_trailing = good;
  with_trailing.push_back(0);
  EXPECT_FALSE(doc::Document::load(with_trailing));
}

TEST(SaveLoad, LoadedDocumentKeepsHistoryAndTakesAFreshActor) {
  auto a = replica(1);
  ASSERT_TRUE(a.put(doc::ROOT, "x", std::int64_t{-4}));
  ASSERT_TRUE(a.commit());
  auto loaded = doc::Document::load(*a.save());
  ASSERT_TRUE(loaded);
  EXPECT_NE(loaded->actor_id(), a.actor_id());
  ASSERT_TRUE(loaded->put(doc::ROOT, "x", std::int64_t{5}));
  ASSERT_TRUE(loaded->commit());
  ASSERT_TRUE(a.merge(*loaded));
  EXPECT_EQ(*a.get_all(doc::ROOT, "x"), std::vector<doc::Value>{std::int64_t{5}});
}

}  // namespace
