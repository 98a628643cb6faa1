// The document store's hot paths: reading a model-sized document back the way the
// whole-model load does (against the same reads from an ordered_json tree), write
// transactions in memory and to a file, opening a file of 10,000 changes, and the
// memory each operation costs.

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <malloc.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "kavra_ui/doc/document.h"
#include "kavra_ui/doc/text_diff.h"
#include "kavra_ui/persist/persist.h"
#include "support/temp_dir.h"

// Live heap bytes, for the memory per operation.
namespace {
// Live heap bytes, kept as a signed total so that a free of a block counted before the tally began
// can take it below zero without wrapping; relaxed order is enough because only the running sum is
// read, never used to order other memory.
std::atomic<std::int64_t> g_live_bytes{0};
}

void* operator new(std::size_t n) {
  // A zero-byte request is rounded up to one so that malloc still returns a distinct, non-null
  // block, as every result of operator new must be.
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  // The block's usable size is counted, which can exceed n, because the unsized delete has no n
  // and can only ask malloc_usable_size; both sides use the same measure, so each new and its
  // delete cancel exactly.
  g_live_bytes.fetch_add(static_cast<std::int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
  return p;
}
void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  g_live_bytes.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
  std::free(p);
}
// The sized form forwards to the unsized one so that a delete given a size subtracts the same
// usable size that new added.
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace {

namespace doc = kavra_ui::doc;
using json = nlohmann::ordered_json;

// ---- the model-sized content, once as a document and once as a JSON tree ----

// Writes the same content into either store.
template <typename Sink>
void write_model(Sink& s) {
  // Every node hangs under "maps_v2"; the Sink must give root, map, list, push_map and the six
  // value writers, and each returns or takes the Sink's own handle type, so the same walk fills
  // either store.
  auto root = s.map(s.root(), "maps_v2");
  auto latlon = [&](auto parent, const char* key, double lat, double lon) {
    auto m = s.map(parent, key);
    s.f64(m, "lat", lat);
    s.f64(m, "lon", lon);
  };
  // Each point steps both coordinates by 1e-5, so a call with 2000 points writes 4,000 numbers;
  // the route uses 2000 and each transit leg 20.
  auto geometry = [&](auto parent, int points) {
    auto list = s.list(parent, "geometry");
    for (int i = 0; i < points; ++i) {
      auto p = s.push_map(list);
      s.f64(p, "lat", 48.1 + i * 1e-5);
      s.f64(p, "lon", 11.5 + i * 1e-5);
    }
  };
  auto places = s.map(root, "places");
  // Sixty places keyed "node/100000" to "node/100059"; every third one is saved (i = 0, 3, ...,
  // 57), which makes 20 saved places.
  for (int i = 0; i < 60; ++i) {
    const auto id = fmt::format("node/{}", 100000 + i);
    auto e = s.map(places, id.c_str());
    s.text(e, "id", id);
    s.text(e, "name", fmt::format("Café Nummer {}", i));
    s.text(e, "category", "cafe");
    s.text(e, "address", "Marienplatz " + std::to_string(i) + ", 80331 München");
    latlon(e, "pos", 48.13 + i * 1e-3, 11.57 + i * 1e-3);
    s.boolean(e, "saved", i % 3 == 0);
    s.boolean(e, "deleted", false);
  }
  auto recents = s.map(root, "recents");
  for (int i = 0; i < 8; ++i) {
    auto e = s.map(recents, (fmt::format("7265{}", i)).c_str());
    s.text(e, "text", fmt::format("recent search {}", i));
    s.u64(e, "rank", static_cast<std::uint64_t>(i));
    s.boolean(e, "deleted", false);
  }
  auto route = s.map(root, "route");
  s.text(route, "mode", "car");
  s.f64(route, "distance_m", 12345.6);
  s.f64(route, "duration_s", 1800.5);
  geometry(route, 2000);
  auto steps = s.list(route, "steps");
  for (int i = 0; i < 300; ++i) {
    auto st = s.push_map(steps);
    s.text(st, "instruction", fmt::format("Turn left onto Leopoldstraße {}", i));
    s.f64(st, "distance_m", 40.0 + i);
    s.text(st, "maneuver", "left");
  }
  latlon(route, "from", 48.1, 11.5);
  latlon(route, "to", 48.2, 11.6);
  auto transit = s.list(root, "transit");
  // Three journeys of four legs each, so twelve legs with 20 geometry points apiece.
  for (int j = 0; j < 3; ++j) {
    auto jm = s.push_map(transit);
    s.text(jm, "dep", fmt::format("09:0{}", j));
    s.text(jm, "arr", fmt::format("09:4{}", j));
    s.u64(jm, "duration_min", 40);
    s.u64(jm, "transfers", 3);
    auto legs = s.list(jm, "legs");
    for (int l = 0; l < 4; ++l) {
      auto leg = s.push_map(legs);
      s.text(leg, "mode", "subway");
      s.text(leg, "line", fmt::format("U{}", l + 1));
      s.text(leg, "headsign", "Fürstenried West");
      s.text(leg, "from_name", "Odeonsplatz");
      s.text(leg, "to_name", "Sendlinger Tor");
      s.text(leg, "dep", "09:10");
      s.text(leg, "arr", "09:20");
      s.text(leg, "agency", "MVG");
      s.u64(leg, "duration_min", 10);
      s.u64(leg, "num_stops", 4);
      geometry(leg, 20);
      s.text(leg, "color", "0065AE");
      s.text(leg, "text_color", "FFFFFF");
      s.boolean(leg, "realtime", true);
    }
  }
  s.text(root, "mode", "car");
  latlon(root, "origin", 48.1, 11.5);
  s.text(root, "origin_name", "Map centre");
  latlon(root, "dest", 48.2, 11.6);
  s.text(root, "dest_name", "Olympiapark");
  s.text(root, "transit_time_mode", "depart");
  s.i64(root, "transit_time_offset", 0);
  // Written as plain strings, not text objects, so DocReader::text must accept both forms to read
  // them back.
  s.scalar_string(root, "route_plan", R"({"None":null})");
  s.scalar_string(root, "transit_plan", R"({"None":null})");
  auto regions = s.map(root, "regions");
  for (int i = 0; i < 10; ++i) {
    const auto id = fmt::format("region-{}", i);
    auto e = s.map(regions, id.c_str());
    s.text(e, "id", id);
    s.text(e, "name", fmt::format("Region {}", i));
    latlon(e, "min", 48.0, 11.4);
    latlon(e, "max", 48.3, 11.7);
    s.u64(e, "z0", 10);
    s.u64(e, "z1", 16);
    s.u64(e, "tiles", 4096);
    s.boolean(e, "deleted", false);
  }
}

// Handles are ObjIds; each call's result is unwrapped with `*`. Text fields become Text objects
// filled through splice_text_diffed, while scalar_string stores the string as a plain value.
struct DocWriter {
  doc::Document& d;
  doc::ObjId root() { return doc::ROOT; }
  doc::ObjId map(doc::ObjId p, const char* k) { return *d.put_object(p, k, doc::ObjKind::Map); }
  doc::ObjId list(doc::ObjId p, const char* k) { return *d.put_object(p, k, doc::ObjKind::List); }
  // Inserting at the list's current length appends, so points keep the order they were written in.
  doc::ObjId push_map(doc::ObjId l) { return *d.insert_object(l, *d.length(l), doc::ObjKind::Map); }
  void text(doc::ObjId p, const char* k, const std::string& v) {
    (void)doc::splice_text_diffed(d, *d.put_object(p, k, doc::ObjKind::Text), v);
  }
  void scalar_string(doc::ObjId p, const char* k, const std::string& v) { (void)d.put(p, k, v); }
  void f64(doc::ObjId p, const char* k, double v) { (void)d.put(p, k, v); }
  void u64(doc::ObjId p, const char* k, std::uint64_t v) { (void)d.put(p, k, v); }
  void i64(doc::ObjId p, const char* k, std::int64_t v) { (void)d.put(p, k, v); }
  void boolean(doc::ObjId p, const char* k, bool v) { (void)d.put(p, k, v); }
};

// Handles are pointers into the tree. map and list assign a fresh object or array, replacing any
// value already under the key. In ordered_json an object's members live in a vector, so a handle
// stays usable only until its parent gains another member; write_model finishes each child before
// it adds the next sibling.
struct JsonWriter {
  json& j;
  json* root() { return &j; }
  json* map(json* p, const char* k) { return &((*p)[k] = json::object()); }
  json* list(json* p, const char* k) { return &((*p)[k] = json::array()); }
  json* push_map(json* l) { return &l->emplace_back(json::object()); }
  void text(json* p, const char* k, const std::string& v) { (*p)[k] = v; }
  void scalar_string(json* p, const char* k, const std::string& v) { (*p)[k] = v; }
  void f64(json* p, const char* k, double v) { (*p)[k] = v; }
  void u64(json* p, const char* k, std::uint64_t v) { (*p)[k] = v; }
  void i64(json* p, const char* k, std::int64_t v) { (*p)[k] = v; }
  void boolean(json* p, const char* k, bool v) { (*p)[k] = v; }
};

// ---- the whole-model read, the same walk over either store ----

struct DocReader {
  const doc::Document& d;
  using H = doc::ObjId;
  H root() const { return doc::ROOT; }
  // Calls `f` with the value under the key, or with nothing.
  template <typename F>
  auto with(H p, std::string_view k, F&& f) const {
    auto v = d.get(p, k);
    // A missing key and a key with no value both reach `f` as nullptr, so each reader below has a
    // single empty case to handle.
    return f(v && v->has_value() ? &**v : nullptr);
  }
  std::optional<H> object(H p, std::string_view k, doc::ObjKind kind) const {
    return with(p, k, [&](const doc::Value* v) -> std::optional<H> {
      // Only an Object of the requested kind yields a handle; a scalar, or a map asked for as a
      // list, gives nothing.
      const auto* o = v ? std::get_if<doc::Object>(v) : nullptr;
      if (o == nullptr || o->kind != kind) return std::nullopt;
      return o->id;
    });
  }
  std::optional<H> map(H p, std::string_view k) const { return object(p, k, doc::ObjKind::Map); }
  std::optional<H> list(H p, std::string_view k) const { return object(p, k, doc::ObjKind::List); }
  // A failed length lookup counts as zero, so read_model's loops over such a list do nothing.
  std::size_t length(H l) const { return d.length(l).value_or(0); }
  std::optional<H> map_at(H l, std::size_t i) const {
    auto v = d.get_at(l, i);
    if (!v || !v->has_value()) return std::nullopt;
    const auto* o = std::get_if<doc::Object>(&**v);
    if (o == nullptr || o->kind != doc::ObjKind::Map) return std::nullopt;
    return o->id;
  }
  std::vector<std::string> keys(H m) const { return d.keys(m).value_or(std::vector<std::string>{}); }
  // A plain string value and a Text object are both read as text; the Text object's content comes
  // from d.text.
  std::optional<std::string> text(H p, std::string_view k) const {
    auto v = d.get(p, k);
    if (!v || !v->has_value()) return std::nullopt;
    if (auto* s = std::get_if<std::string>(&**v)) return std::move(*s);
    if (auto* o = std::get_if<doc::Object>(&**v); o && o->kind == doc::ObjKind::Text) {
      auto t = d.text(o->id);
      if (t) return std::move(*t);
    }
    return std::nullopt;
  }
  // Integer values are widened to double, so "duration_min", "num_stops", "z0" and
  // "transit_time_offset", written as u64 or i64, still count as numbers.
  std::optional<double> f64(H p, std::string_view k) const {
    return with(p, k, [](const doc::Value* v) -> std::optional<double> {
      if (v == nullptr) return std::nullopt;
      if (auto* x = std::get_if<double>(v)) return *x;
      if (auto* x = std::get_if<std::int64_t>(v)) return static_cast<double>(*x);
      if (auto* x = std::get_if<std::uint64_t>(v)) return static_cast<double>(*x);
      return std::nullopt;
    });
  }
  // Only an unsigned value matches here; a double or signed value under the key gives nothing.
  std::optional<std::uint64_t> u64(H p, std::string_view k) const {
    return with(p, k, [](const doc::Value* v) -> std::optional<std::uint64_t> {
      if (auto* x = v ? std::get_if<std::uint64_t>(v) : nullptr) return *x;
      return std::nullopt;
    });
  }
  std::optional<bool> boolean(H p, std::string_view k) const {
    return with(p, k, [](const doc::Value* v) -> std::optional<bool> {
      if (auto* x = v ? std::get_if<bool>(v) : nullptr) return *x;
      return std::nullopt;
    });
  }
};

// Same interface as DocReader over an ordered_json tree; every lookup goes through find, and a
// value of the wrong JSON type gives nothing.
struct JsonReader {
  const json& j;
  using H = const json*;
  H root() const { return &j; }
  H find(H p, std::string_view k) const {
    auto it = p->find(k);
    return it == p->end() ? nullptr : &*it;
  }
  std::optional<H> map(H p, std::string_view k) const {
    H v = find(p, k);
    if (v == nullptr || !v->is_object()) return std::nullopt;
    return v;
  }
  std::optional<H> list(H p, std::string_view k) const {
    H v = find(p, k);
    if (v == nullptr || !v->is_array()) return std::nullopt;
    return v;
  }
  std::size_t length(H l) const { return l->size(); }
  std::optional<H> map_at(H l, std::size_t i) const {
    // The bounds check lets a too-large index give nothing rather than indexing past the array.
    if (i >= l->size() || !(*l)[i].is_object()) return std::nullopt;
    return &(*l)[i];
  }
  std::vector<std::string> keys(H m) const {
    std::vector<std::string> out;
    // ordered_json keeps insertion order, so places, recents and regions are visited in the order
    // write_model wrote them.
    for (const auto& [k, v] : m->items()) out.push_back(k);
    return out;
  }
  std::optional<std::string> text(H p, std::string_view k) const {
    H v = find(p, k);
    if (v == nullptr || !v->is_string()) return std::nullopt;
    return v->get<std::string>();
  }
  std::optional<double> f64(H p, std::string_view k) const {
    H v = find(p, k);
    if (v == nullptr || !v->is_number()) return std::nullopt;
    return v->get<double>();
  }
  std::optional<std::uint64_t> u64(H p, std::string_view k) const {
    H v = find(p, k);
    if (v == nullptr || !v->is_number_unsigned()) return std::nullopt;
    return v->get<std::uint64_t>();
  }
  std::optional<bool> boolean(H p, std::string_view k) const {
    H v = find(p, k);
    if (v == nullptr || !v->is_boolean()) return std::nullopt;
    return v->get<bool>();
  }
};

// What a whole-model load builds: every field copied out into plain values.
struct Loaded {
  std::vector<std::string> texts;
  std::vector<double> numbers;
  // Counts true booleans only; with this model it ends at 32, from 20 saved places and 12 realtime
  // legs.
  std::size_t flags = 0;
};

template <typename R>
Loaded read_model(const R& r) {
  Loaded out;
  // The model yields 1,001 texts and 5,019 numbers, so with these capacities neither vector
  // reallocates during a walk and the timing measures the reads.
  out.texts.reserve(1024);
  out.numbers.reserve(8192);
  auto root = r.map(r.root(), "maps_v2");
  // Without the "maps_v2" root the result stays empty instead of failing.
  if (!root) return out;
  auto text = [&](auto h, std::string_view k) {
    if (auto t = r.text(h, k)) out.texts.push_back(std::move(*t));
  };
  auto num = [&](auto h, std::string_view k) {
    if (auto x = r.f64(h, k)) out.numbers.push_back(*x);
  };
  auto latlon = [&](auto h, std::string_view k) {
    if (auto m = r.map(h, k)) {
      num(*m, "lat");
      num(*m, "lon");
    }
  };
  auto geometry = [&](auto h) {
    if (auto l = r.list(h, "geometry")) {
      for (std::size_t i = 0, n = r.length(*l); i < n; ++i) {
        if (auto p = r.map_at(*l, i)) {
          num(*p, "lat");
          num(*p, "lon");
        }
      }
    }
  };
  // A missing or non-boolean value adds nothing, just as false does.
  auto flag = [&](auto h, std::string_view k) { out.flags += r.boolean(h, k).value_or(false) ? 1 : 0; };
  if (auto places = r.map(*root, "places")) {
    for (const auto& key : r.keys(*places)) {
      auto e = r.map(*places, key);
      if (!e) continue;
      for (auto k : {"id", "name", "category", "address"}) text(*e, k);
      latlon(*e, "pos");
      flag(*e, "saved");
      flag(*e, "deleted");
    }
  }
  if (auto recents = r.map(*root, "recents")) {
    for (const auto& key : r.keys(*recents)) {
      auto e = r.map(*recents, key);
      if (!e) continue;
      text(*e, "text");
      // "rank" goes through u64 and not f64, so on the document side only an unsigned value is
      // accepted.
      if (auto rank = r.u64(*e, "rank")) out.numbers.push_back(static_cast<double>(*rank));
      flag(*e, "deleted");
    }
  }
  if (auto route = r.map(*root, "route")) {
    text(*route, "mode");
    num(*route, "distance_m");
    num(*route, "duration_s");
    geometry(*route);
    if (auto steps = r.list(*route, "steps")) {
      for (std::size_t i = 0, n = r.length(*steps); i < n; ++i) {
        if (auto st = r.map_at(*steps, i)) {
          text(*st, "instruction");
          num(*st, "distance_m");
          text(*st, "maneuver");
        }
      }
    }
    latlon(*route, "from");
    latlon(*route, "to");
  }
  if (auto transit = r.list(*root, "transit")) {
    for (std::size_t j = 0, n = r.length(*transit); j < n; ++j) {
      auto jm = r.map_at(*transit, j);
      if (!jm) continue;
      text(*jm, "dep");
      text(*jm, "arr");
      num(*jm, "duration_min");
      num(*jm, "transfers");
      if (auto legs = r.list(*jm, "legs")) {
        for (std::size_t l = 0, m = r.length(*legs); l < m; ++l) {
          auto leg = r.map_at(*legs, l);
          if (!leg) continue;
          for (auto k :
               {"mode", "line", "headsign", "from_name", "to_name", "dep", "arr", "agency", "color", "text_color"}) {
            text(*leg, k);
          }
          num(*leg, "duration_min");
          num(*leg, "num_stops");
          geometry(*leg);
          flag(*leg, "realtime");
        }
      }
    }
  }
  for (auto k : {"mode", "origin_name", "dest_name", "transit_time_mode", "route_plan", "transit_plan"}) {
    text(*root, k);
  }
  latlon(*root, "origin");
  latlon(*root, "dest");
  num(*root, "transit_time_offset");
  // Neither writer stores these two keys, so here they add nothing to flags, but each still costs
  // one lookup per walk.
  flag(*root, "route_deleted");
  flag(*root, "transit_deleted");
  if (auto regions = r.map(*root, "regions")) {
    for (const auto& key : r.keys(*regions)) {
      auto e = r.map(*regions, key);
      if (!e) continue;
      text(*e, "id");
      text(*e, "name");
      latlon(*e, "min");
      latlon(*e, "max");
      for (auto k : {"z0", "z1", "tiles"}) num(*e, k);
      flag(*e, "deleted");
    }
  }
  return out;
}

doc::Document model_document() {
  doc::Document d;
  DocWriter w{d};
  write_model(w);
  (void)d.commit();
  return d;
}

void BM_ReadModel_Document(benchmark::State& state) {
  const auto d = model_document();
  DocReader r{d};
  // DoNotOptimize keeps each walk's result alive so that the walk cannot be dropped; the counters
  // come from one extra walk after the timed loop.
  for (auto _ : state) benchmark::DoNotOptimize(read_model(r));
  const auto loaded = read_model(r);
  state.counters["texts"] = static_cast<double>(loaded.texts.size());
  state.counters["numbers"] = static_cast<double>(loaded.numbers.size());
}
BENCHMARK(BM_ReadModel_Document)->Unit(benchmark::kMicrosecond);

void BM_ReadModel_OrderedJson(benchmark::State& state) {
  json j = json::object();
  JsonWriter w{j};
  write_model(w);
  JsonReader r{j};
  for (auto _ : state) benchmark::DoNotOptimize(read_model(r));
  const auto loaded = read_model(r);
  state.counters["texts"] = static_cast<double>(loaded.texts.size());
  state.counters["numbers"] = static_cast<double>(loaded.numbers.size());
}
BENCHMARK(BM_ReadModel_OrderedJson)->Unit(benchmark::kMicrosecond);

// ---- write transactions ----

// Each run is one transaction with its commit; `ops` counts its operations.
template <typename Make>
void run_transactions(benchmark::State& state, doc::Document& d, Make&& write) {
  std::uint64_t ops = 0;
  for (auto _ : state) {
    write(d, state.iterations());
    // Read before the commit, so it counts the operations this transaction is about to store.
    ops += d.pending_ops();
    if (!d.commit()) state.SkipWithError("commit failed");
  }
  // An inverted rate: seconds per operation, printed with its SI prefix.
  state.counters["time_per_op"] =
      benchmark::Counter(static_cast<double>(ops), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.SetItemsProcessed(static_cast<std::int64_t>(ops));
}

void thousand_puts(doc::Document& d, std::int64_t round) {
  // Built on the first call only, so that later rounds time just the puts.
  static const auto keys = [] {
    std::vector<std::string> k;
    for (int i = 0; i < 1000; ++i) k.push_back(fmt::format("key{}", i));
    return k;
  }();
  for (int i = 0; i < 1000; ++i)
    (void)d.put(doc::ROOT, keys[static_cast<std::size_t>(i)], static_cast<double>(round + i));
}

// The geometry writer's pattern: empty the list from the end, then refill it.
void rewrite_geometry(doc::Document& d, std::int64_t round) {
  // Expects the "geometry" list that with_geometry put at the root; without it the lookups here
  // are unwrapped anyway.
  auto list = std::get<doc::Object>(**d.get(doc::ROOT, "geometry")).id;
  for (auto n = *d.length(list); n > 0; --n) (void)d.delete_at(list, n - 1);
  for (std::size_t i = 0; i < 2000; ++i) {
    auto p = *d.insert_object(list, i, doc::ObjKind::Map);
    (void)d.put(p, "lat", 48.1 + static_cast<double>(i + static_cast<std::size_t>(round)) * 1e-5);
    (void)d.put(p, "lon", 11.5 + static_cast<double>(i) * 1e-5);
  }
}

// Creates and fills the list and commits it, so that even the first timed transaction deletes
// 2,000 points before refilling.
void with_geometry(doc::Document& d) {
  (void)d.put_object(doc::ROOT, "geometry", doc::ObjKind::List);
  rewrite_geometry(d, 0);
  (void)d.commit();
}

std::optional<doc::Document> file_document(const support::TempDir& dir, benchmark::State& state) {
  // The file sits inside the TempDir, which the caller keeps alive for the whole benchmark.
  auto d = kavra_ui::persist::open_file(dir / "document.sqlite");
  if (!d) {
    // On failure the benchmark is marked skipped and the caller gets nothing, so it never runs
    // transactions.
    state.SkipWithError(d.error().message.c_str());
    return std::nullopt;
  }
  return std::move(*d);
}

void BM_Puts1000_Memory(benchmark::State& state) {
  doc::Document d;
  run_transactions(state, d, thousand_puts);
}
BENCHMARK(BM_Puts1000_Memory)->Unit(benchmark::kMicrosecond);

void BM_Puts1000_File(benchmark::State& state) {
  support::TempDir dir("kavra-bench");
  auto d = file_document(dir, state);
  if (d) run_transactions(state, *d, thousand_puts);
}
BENCHMARK(BM_Puts1000_File)->Unit(benchmark::kMicrosecond);

void BM_ListRewrite2000_Memory(benchmark::State& state) {
  doc::Document d;
  with_geometry(d);
  run_transactions(state, d, rewrite_geometry);
}
BENCHMARK(BM_ListRewrite2000_Memory)->Unit(benchmark::kMicrosecond);

void BM_ListRewrite2000_File(benchmark::State& state) {
  support::TempDir dir("kavra-bench");
  auto d = file_document(dir, state);
  if (!d) return;
  with_geometry(*d);
  run_transactions(state, *d, rewrite_geometry);
}
BENCHMARK(BM_ListRewrite2000_File)->Unit(benchmark::kMicrosecond);

// ---- merging 1,000 changes from another replica into a file ----

void BM_Merge1000Changes_File(benchmark::State& state) {
  // One put and one commit per key, so the source holds 1,000 separate changes.
  doc::Document other;
  for (std::uint64_t i = 0; i < 1000; ++i) {
    (void)other.put(doc::ROOT, fmt::format("k{}", i), i);
    (void)other.commit();
  }
  support::TempDir dir("kavra-bench");
  int round = 0;
  for (auto _ : state) {
    // Opening is left out of the timing; each round opens a new file name, so every timed merge
    // goes into an empty document.
    state.PauseTiming();
    const auto name = "merge-" + std::to_string(round++) + ".sqlite";
    auto d = kavra_ui::persist::open_file(dir / name.c_str());
    state.ResumeTiming();
    if (!d) {
      state.SkipWithError(d.error().message.c_str());
      break;
    }
    if (auto merged = d->merge(other); !merged) {
      state.SkipWithError(merged.error().message.c_str());
      break;
    }
  }
}
// Five fixed iterations, so five merge files are made in the directory.
BENCHMARK(BM_Merge1000Changes_File)->Unit(benchmark::kMillisecond)->Iterations(5);

// ---- opening a file of 10,000 changes ----

void BM_OpenFile10000Changes(benchmark::State& state) {
  support::TempDir dir("kavra-bench");
  const auto path = dir / "document.sqlite";
  {
    // Built in memory, then stored by one merge: one SQLite transaction per change.
    doc::Document source;
    auto places = *source.put_object(doc::ROOT, "places", doc::ObjKind::Map);
    (void)source.commit();
    // One commit for "places" and 9,999 more here make 10,000 changes; i % 500 reuses 500 keys, so
    // each entry is replaced about 20 times.
    for (int i = 1; i < 10000; ++i) {
      const auto key = std::to_string(i % 500);
      auto e = *source.put_object(places, key, doc::ObjKind::Map);
      (void)source.put(e, "saved", i % 2 == 0);
      (void)doc::splice_text_diffed(source, *source.put_object(e, "name", doc::ObjKind::Text),
                                    fmt::format("Place {}", i));
      (void)source.commit();
    }
    auto file = kavra_ui::persist::open_file(path);
    // The scope ends after the merge, so this writer's Document is destroyed before the timed
    // opens of the same file.
    if (!file || !file->merge(source)) {
      state.SkipWithError("could not write the file");
      return;
    }
  }
  for (auto _ : state) {
    auto d = kavra_ui::persist::open_file(path);
    if (!d) state.SkipWithError(d.error().message.c_str());
    // Keeps the opened result alive so that the open is not optimised away.
    benchmark::DoNotOptimize(d);
  }
}
BENCHMARK(BM_OpenFile10000Changes)->Unit(benchmark::kMillisecond)->Iterations(5);

// ---- memory per operation ----

void BM_MemoryPerOperation(benchmark::State& state) {
  for (auto _ : state) {
    // Both readings are taken while the document still lives, so their difference is what building
    // and committing the model keeps on the heap.
    const auto before = g_live_bytes.load();
    doc::Document d;
    DocWriter w{d};
    write_model(w);
    const auto ops = d.pending_ops();
    (void)d.commit();
    const auto after = g_live_bytes.load();
    state.counters["ops"] = static_cast<double>(ops);
    // With the model's operations in ops, this divides the heap kept by the document by that
    // count.
    state.counters["bytes_per_op"] = static_cast<double>(after - before) / static_cast<double>(ops);
    // Taken after the second reading, so the bytes save allocates are not part of bytes_per_op.
    state.counters["saved_bytes_per_op"] = static_cast<double>(d.save()->size()) / static_cast<double>(ops);
  }
}
// One iteration is enough because the counters are per-operation averages, not timings.
BENCHMARK(BM_MemoryPerOperation)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

// Supplies main, which runs the benchmarks registered above.
BENCHMARK_MAIN();
