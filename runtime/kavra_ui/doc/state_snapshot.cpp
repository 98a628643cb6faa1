// The snapshot form of a state. Sequence elements dominate it (one per code point of every
// text), so each list element is written as the step of its counter from the one before, its
// actor with its visibility in one varint, and its payload. A text is its content and runs
// of elements: a run is elements of one actor and visibility with consecutive counters (one
// typed insertion), written as its length, the step to its first counter and the actor with
// the visibility; only hidden elements carry their code points. The runs stay packed in
// memory until an edit needs the elements.

#include <algorithm>
#include <limits>
#include <span>
#include <utility>

#include "kavra_ui/doc/codec.h"
#include "kavra_ui/doc/state.h"
#include "kavra_ui/doc/utf8.h"

namespace kavra_ui::doc::detail {

namespace {

constexpr std::uint8_t kObjectTag = 0x80;

void write_id(Writer& w, OpId id) {
  w.varint(id.counter);
  w.varint(id.actor);
}

// A value; an object is named by the index it takes in the snapshot.
void write_value(Writer& w, const Value& value, const std::vector<std::uint32_t>& index) {
  if (const auto* object = std::get_if<Object>(&value)) {
    w.byte(kObjectTag);
    w.byte(static_cast<std::uint8_t>(object->kind));
    w.varint(index[object->id.index]);
    return;
  }
  std::visit(
      [&](const auto& v) {
        if constexpr (!std::is_same_v<std::decay_t<decltype(v)>, Object>) write_scalar(w, Scalar{v});
      },
      value);
}

template <typename P, typename WritePayload>
void write_seq(Writer& w, const Seq<P>& seq, WritePayload write_payload) {
  w.varint(seq.elems.size());
  std::uint64_t previous = 0;
  for (const auto& e : seq.elems) {
    w.varint(zigzag(static_cast<std::int64_t>(e.id.counter - previous)));
    previous = e.id.counter;
    w.varint(std::uint64_t{e.id.actor} << 1 | (e.visible ? 1 : 0));
    write_payload(e.payload);
  }
}

// What decoding checks against: the tables' sizes, known before the objects are read.
struct Bounds {
  std::uint64_t actors;
  std::uint64_t objects;
};

// The actor of an id whose counter has been read.
std::optional<OpId> read_id_after(Reader& r, const Bounds& b, std::uint64_t counter) {
  auto actor = r.varint();
  if (!actor || *actor >= b.actors) return std::nullopt;
  return OpId{counter, static_cast<std::uint32_t>(*actor)};
}

std::optional<OpId> read_id(Reader& r, const Bounds& b) {
  auto counter = r.varint();
  return counter ? read_id_after(r, b, *counter) : std::nullopt;
}

std::optional<Object> read_object_ref(Reader& r, const Bounds& b) {
  auto kind = read_kind(r);
  auto index = kind ? r.varint() : std::nullopt;
  if (!index || *index >= b.objects) return std::nullopt;
  return Object{*kind, ObjId{static_cast<std::uint32_t>(*index)}};
}

std::optional<Value> read_value(Reader& r, const Bounds& b) {
  auto tag = r.byte();
  if (!tag) return std::nullopt;
  if (*tag == kObjectTag) {
    auto object = read_object_ref(r, b);
    if (!object) return std::nullopt;
    return Value{*object};
  }
  auto scalar = read_scalar_after(r, *tag);
  if (!scalar) return std::nullopt;
  return std::visit([](auto&& v) -> Value { return std::move(v); }, std::move(*scalar));
}

template <typename P, typename ReadPayload>
bool read_seq(Reader& r, const Bounds& b, Seq<P>& seq, ReadPayload read_payload) {
  auto count = r.count();
  if (!count) return false;
  seq.elems.reserve(*count);
  std::uint64_t previous = 0;
  for (std::uint64_t k = 0; k < *count; ++k) {
    auto step = r.varint();
    auto actor_visible = step ? r.varint() : std::nullopt;
    if (!actor_visible || (*actor_visible >> 1) >= b.actors) return false;
    previous += static_cast<std::uint64_t>(unzigzag(*step));
    auto payload = read_payload();
    if (!payload) return false;
    const bool visible = (*actor_visible & 1) != 0;
    if (visible) seq.visible.push_back(static_cast<std::uint32_t>(seq.elems.size()));
    seq.elems.push_back(
        {OpId{previous, static_cast<std::uint32_t>(*actor_visible >> 1)}, std::move(*payload), visible});
  }
  return true;
}

std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Longer runs than any text can hold are not read (texts count their elements in 32 bits).
constexpr std::uint64_t kMaxRun = std::uint64_t{1} << 31;

// Runs of a text's elements, as the header describes.
void pack_runs(const Seq<char32_t>& seq, std::vector<std::uint8_t>& out) {
  Writer w(out);
  std::uint64_t previous = 0;
  for (std::size_t i = 0; i < seq.elems.size();) {
    const auto& first = seq.elems[i];
    std::size_t end = i + 1;
    while (end < seq.elems.size() && seq.elems[end].id.actor == first.id.actor &&
           seq.elems[end].visible == first.visible && seq.elems[end].id.counter == seq.elems[end - 1].id.counter + 1) {
      ++end;
    }
    w.varint(end - i);
    w.varint(zigzag(static_cast<std::int64_t>(first.id.counter - previous)));
    w.varint(std::uint64_t{first.id.actor} << 1 | (first.visible ? 1 : 0));
    if (!first.visible) {
      for (std::size_t k = i; k < end; ++k) w.varint(seq.elems[k].payload);
    }
    previous = seq.elems[end - 1].id.counter;
    i = end;
  }
}

// Walks the runs, calling `run(first id, length, visible)` and `hidden(code point)` for each
// code point of a hidden run; false when they do not read.
template <class Run, class Hidden>
bool walk_runs(std::span<const std::uint8_t> runs, std::uint64_t actors, Run&& run, Hidden&& hidden) {
  Reader r(runs);
  std::uint64_t previous = 0;
  while (!r.done()) {
    auto length = r.varint();
    auto step = length ? r.varint() : std::nullopt;
    auto actor_visible = step ? r.varint() : std::nullopt;
    if (!actor_visible || *length == 0 || *length > kMaxRun || (*actor_visible >> 1) >= actors) return false;
    const OpId first{previous + static_cast<std::uint64_t>(unzigzag(*step)),
                     static_cast<std::uint32_t>(*actor_visible >> 1)};
    const bool visible = (*actor_visible & 1) != 0;
    run(first, *length, visible);
    if (!visible) {
      for (std::uint64_t k = 0; k < *length; ++k) {
        auto c = r.varint();
        if (!c || *c > 0x10FFFF) return false;
        hidden(static_cast<char32_t>(*c));
      }
    }
    previous = first.counter + *length - 1;
  }
  return true;
}

// The number of visible elements the runs hold, or nothing when they do not read.
std::optional<std::size_t> check_runs(std::span<const std::uint8_t> runs, const Bounds& b) {
  std::size_t visible = 0;
  const bool ok = walk_runs(
      runs, b.actors, [&](OpId, std::uint64_t length, bool shown) { visible += shown ? length : 0; }, [](char32_t) {});
  if (!ok) return std::nullopt;
  return visible;
}

}  // namespace

void State::unpack(TextData& text) {
  if (text.packed.empty()) return;
  // The runs were checked against the content when they were read.
  std::u32string shown = decode_utf8(text.content).value_or(std::u32string{});
  std::size_t next_shown = 0;
  std::vector<char32_t> hidden;
  auto& seq = text.seq;
  walk_runs(
      bytes_of(text.packed), std::numeric_limits<std::uint64_t>::max(),
      [&](OpId first, std::uint64_t length, bool visible) {
        for (std::uint64_t k = 0; k < length; ++k) {
          if (visible) seq.visible.push_back(static_cast<std::uint32_t>(seq.elems.size()));
          const char32_t c = visible && next_shown < shown.size() ? shown[next_shown++] : U'\0';
          seq.elems.push_back({OpId{first.counter + k, first.actor}, c, visible});
        }
      },
      [&](char32_t c) { hidden.push_back(c); });
  // Hidden code points follow their run's header, so they are placed afterwards.
  std::size_t next_hidden = 0;
  for (auto& e : seq.elems) {
    if (!e.visible && next_hidden < hidden.size()) e.payload = hidden[next_hidden++];
  }
  std::string().swap(text.packed);
}

Result<const TextData*> State::text_elements(ObjId id) {
  auto t = text(id);
  if (!t) return t;
  auto& data = std::get<TextData>(objects_[id.index].data);
  unpack(data);
  return &data;
}

namespace {

constexpr std::uint32_t kLeftOut = std::numeric_limits<std::uint32_t>::max();

// The index each object takes in a snapshot, or kLeftOut for one that no read reaches: the
// root, and whatever a value under a key of a reached map (the winner or a concurrent one) or
// an element of a reached list (hidden ones too) names. Reached objects keep their order.
std::vector<std::uint32_t> snapshot_indices(const std::vector<ObjectState>& objects) {
  std::vector<std::uint32_t> index(objects.size(), kLeftOut);
  std::vector<std::uint32_t> pending{0};
  index[0] = 0;
  const auto reach = [&](ObjId id) {
    if (index[id.index] == kLeftOut) {
      index[id.index] = 0;
      pending.push_back(id.index);
    }
  };
  while (!pending.empty()) {
    const auto at = pending.back();
    pending.pop_back();
    if (const auto* map = std::get_if<MapData>(&objects[at].data)) {
      for (const auto& slot : map->slots) {
        slot.each([&](const Entry& e) {
          if (const auto* o = std::get_if<Object>(&e.value)) reach(o->id);
        });
      }
    } else if (const auto* list = std::get_if<ListData>(&objects[at].data)) {
      for (const auto& e : list->seq.elems) reach(e.payload.id);
    }
  }
  std::uint32_t next = 0;
  for (auto& i : index) {
    if (i != kLeftOut) i = next++;
  }
  return index;
}

}  // namespace

std::vector<OpId> State::encode(Writer& w) const {
  const auto index = snapshot_indices(objects_);
  w.varint(actors_.size() - 1);
  for (std::size_t a = 1; a < actors_.size(); ++a) {
    w.string(std::string_view(reinterpret_cast<const char*>(actors_[a].data()), actors_[a].size()));
  }
  w.varint(max_op_);
  std::vector<OpId> gone = gone_;
  for (std::size_t k = 0; k < objects_.size(); ++k) {
    if (index[k] == kLeftOut) gone.push_back(objects_[k].id);
  }
  w.varint(objects_.size() - (gone.size() - gone_.size()));
  for (std::size_t k = 0; k < objects_.size(); ++k) {
    if (index[k] == kLeftOut) continue;
    const auto& object = objects_[k];
    write_id(w, object.id);
    w.byte(static_cast<std::uint8_t>(object.kind));
    w.varint(index[object.parent]);
    std::visit(
        [&](const auto& data) {
          using D = std::decay_t<decltype(data)>;
          if constexpr (std::is_same_v<D, MapData>) {
            w.varint(data.slots.size());
            for (const auto& slot : data.slots) {
              w.string(slot.key);
              w.varint(slot.others.size() + 1);
              slot.each([&](const Entry& e) {
                write_id(w, e.id);
                write_value(w, e.value, index);
              });
            }
          } else if constexpr (std::is_same_v<D, ListData>) {
            write_seq(w, data.seq, [&](const Object& o) {
              w.byte(static_cast<std::uint8_t>(o.kind));
              w.varint(index[o.id.index]);
            });
          } else {
            w.string(data.content);
            if (!data.packed.empty()) {
              w.varint(data.packed.size());
              w.bytes(bytes_of(data.packed));
            } else {
              std::vector<std::uint8_t> runs;
              pack_runs(data.seq, runs);
              w.varint(runs.size());
              w.bytes(runs);
            }
          }
        },
        object.data);
  }
  std::ranges::sort(gone, id_before);
  return gone;
}

void State::write_gone(Writer& w, const std::vector<OpId>& gone) {
  // Steps of their counters and their actors.
  w.varint(gone.size());
  std::uint64_t previous = 0;
  for (const auto id : gone) {
    w.varint(id.counter - previous);
    w.varint(id.actor);
    previous = id.counter;
  }
}

bool State::read_gone(Reader& r) {
  auto count = r.count();
  if (!count) return false;
  const Bounds bounds{actors_.size(), objects_.size()};
  std::vector<OpId> gone;
  gone.reserve(*count);
  std::uint64_t previous = 0;
  for (std::uint64_t k = 0; k < *count; ++k) {
    auto step = r.varint();
    if (!step || *step > std::numeric_limits<std::uint64_t>::max() - previous) return false;
    auto id = read_id_after(r, bounds, previous + *step);
    if (!id || (!gone.empty() && !id_before(gone.back(), *id))) return false;
    previous = id->counter;
    gone.push_back(*id);
  }
  // No id is both an object and gone.
  auto object = read_ids_.begin();
  for (const auto id : gone) {
    while (object != read_ids_.end() && id_before(object->first, id)) ++object;
    if (object != read_ids_.end() && object->first == id) return false;
  }
  gone_ = std::move(gone);
  return true;
}

std::optional<State> State::decode(Reader& r) {
  State s;
  s.objects_.clear();
  s.by_id_.clear();
  auto actors = r.count();
  if (!actors) return std::nullopt;
  for (std::uint64_t a = 0; a < *actors; ++a) {
    auto bytes = r.string();
    if (!bytes || bytes->empty() || s.actor_index_.contains(*bytes)) return std::nullopt;
    s.intern_actor(std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
  }
  auto max_op = r.varint();
  auto objects = max_op ? r.count() : std::nullopt;
  if (!objects || *objects == 0) return std::nullopt;
  const Bounds bounds{s.actors_.size(), *objects};
  // Room for the objects made after the opening: growing the vector moves every object.
  s.objects_.reserve(*objects + *objects / 2 + 64);
  s.read_ids_.reserve(*objects);
  for (std::uint64_t index = 0; index < *objects; ++index) {
    auto id = read_id(r, bounds);
    auto kind = id ? read_kind(r) : std::nullopt;
    auto parent = kind ? r.varint() : std::nullopt;
    if (!parent || *parent >= *objects) return std::nullopt;
    s.read_ids_.emplace_back(*id, static_cast<std::uint32_t>(index));
    ObjectState object{*id, *kind, static_cast<std::uint32_t>(*parent), MapData{}};
    bool ok = false;
    switch (object.kind) {
      case ObjKind::Map: {
        auto& slots = std::get<MapData>(object.data).slots;
        auto count = r.count();
        ok = count.has_value();
        if (ok) slots.reserve(*count);
        for (std::uint64_t k = 0; ok && k < *count; ++k) {
          auto key = r.string();
          auto entries = key ? r.count() : std::nullopt;
          ok = entries && *entries > 0 && (slots.empty() || slots.last()->key < *key);
          const auto entry = [&]() -> std::optional<Entry> {
            auto entry_id = read_id(r, bounds);
            auto value = entry_id ? read_value(r, bounds) : std::nullopt;
            if (!value) return std::nullopt;
            return Entry{*entry_id, std::move(*value)};
          };
          // Nearly every key holds one value: it goes into its slot without a list.
          if (ok && *entries == 1) {
            auto single = entry();
            ok = single.has_value();
            if (ok) slots.append(std::move(*key), std::move(*single));
            continue;
          }
          std::vector<Entry> values;
          for (std::uint64_t e = 0; ok && e < *entries; ++e) {
            auto next = entry();
            ok = next.has_value();
            if (ok) values.push_back(std::move(*next));
          }
          if (ok) slots.append(std::move(*key), std::move(values));
        }
        break;
      }
      case ObjKind::List:
        object.data = ListData{};
        ok = read_seq(r, bounds, std::get<ListData>(object.data).seq, [&] { return read_object_ref(r, bounds); });
        break;
      case ObjKind::Text: {
        object.data = TextData{};
        auto& text = std::get<TextData>(object.data);
        auto content = r.string();
        auto length = content ? r.varint() : std::nullopt;
        auto runs = length ? r.bytes(*length) : std::nullopt;
        const auto shown = content ? count_code_points(*content) : std::nullopt;
        ok = runs && shown && check_runs(*runs, bounds) == shown;
        if (ok) {
          text.content = std::move(*content);
          text.packed.assign(reinterpret_cast<const char*>(runs->data()), runs->size());
        }
        break;
      }
    }
    if (!ok) return std::nullopt;
    s.objects_.push_back(std::move(object));
  }
  using IdEntry = std::pair<OpId, std::uint32_t>;
  // Objects are made in causal order, so their ids mostly come sorted already.
  if (!std::ranges::is_sorted(s.read_ids_, id_before, &IdEntry::first)) {
    std::ranges::sort(s.read_ids_, id_before, &IdEntry::first);
  }
  if (std::ranges::adjacent_find(s.read_ids_, {}, &IdEntry::first) != s.read_ids_.end()) return std::nullopt;
  // The root comes first, and every object a value or element names is of the kind it says.
  if (s.objects_[0].id != OpId{} || s.objects_[0].kind != ObjKind::Map) return std::nullopt;
  const auto names_its_kind = [&](const Object& o) { return s.objects_[o.id.index].kind == o.kind; };
  for (const auto& object : s.objects_) {
    bool ok = true;
    if (const auto* map = std::get_if<MapData>(&object.data)) {
      for (const auto& slot : map->slots) {
        slot.each([&](const Entry& e) {
          if (const auto* o = std::get_if<Object>(&e.value)) ok = ok && names_its_kind(*o);
        });
      }
    } else if (const auto* list = std::get_if<ListData>(&object.data)) {
      ok = std::ranges::all_of(list->seq.elems, [&](const auto& e) { return names_its_kind(e.payload); });
    }
    if (!ok) return std::nullopt;
  }
  s.max_op_ = s.settled_max_op_ = *max_op;
  return s;
}

}  // namespace kavra_ui::doc::detail
