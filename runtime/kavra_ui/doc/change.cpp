/*
 * Turns a transaction's operations into a change's canonical bytes and back, and rewrites applied
 * changes without detached strings that are no longer needed. encode_change writes the ops into a
 * separate body first, through write_ops, because the actor list grows as ids are met and must
 * come before the body. It then emits the header, the body, hashes that core, and appends the
 * detached strings. decode_change reads the same layout, interning actors into the state, checks
 * every op through read_op, and then matches each trailing string slot against the length and hash
 * its Put recorded. without_overwritten decodes an applied change against the current state and
 * writes its trailing section again, dropping strings whose Put no longer stands in its key's
 * slot.
 */
#include "kavra_ui/doc/change.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>
#include <string>

#include "kavra_ui/doc/codec.h"
#include "kavra_ui/doc/utf8.h"

namespace kavra_ui::doc::detail {

namespace {

// Format 2 is format 1 with detached strings: such a Put holds the string's length and hash,
// and the strings follow the operations, each one as 1 and its bytes, or as 0 once dropped.
// The change's hash covers what comes before them.
constexpr std::uint8_t kFormat = 1;
constexpr std::uint8_t kFormatDetached = 2;
// Stands where a scalar's tag would be in a detached Put. read_op honours it only in format 2. In
// format 1 it reaches read_scalar_after, which has no case for it and fails.
constexpr std::uint8_t kDetachedTag = 5;
// decode_change rejects an actor id of 0 bytes or of more than this many.
constexpr std::size_t kMaxActorBytes = 255;
// Operation counters stay far from overflow, whatever a change claims.
constexpr std::uint64_t kMaxCounter = std::uint64_t{1} << 62;

// Map ops carry a key and predecessors. Every other action carries an element reference instead,
// and the reader and writer branch on this the same way.
bool is_map_op(OpAction a) { return a == OpAction::Put || a == OpAction::Make || a == OpAction::Delete; }

// The actors a change names, its author first, by their place in the document's table.
class ActorList {
 public:
  // The author always gets index 0, which decode_change relies on when it takes actors[0] as the
  // change's actor.
  explicit ActorList(std::uint32_t author) : actors_{author} {}
  // Linear search that returns an existing index or appends the actor, so indices follow first
  // appearance. For example, author 7 followed by ops naming 3, 7 and 9 gives the list [7,3,9] and
  // the indices 1, 0 and 2.
  std::uint64_t index_of(std::uint32_t actor) {
    auto it = std::ranges::find(actors_, actor);
    if (it != actors_.end()) return static_cast<std::uint64_t>(it - actors_.begin());
    actors_.push_back(actor);
    return actors_.size() - 1;
  }
  const std::vector<std::uint32_t>& actors() const { return actors_; }

 private:
  std::vector<std::uint32_t> actors_;
};

// A counter of 0 is the null id. It is written as a lone 0 with no actor, so it never adds an
// actor to the list, and read_id turns it back into OpId{}.
void write_id(Writer& w, ActorList& actors, OpId id) {
  w.varint(id.counter);
  if (id.counter != 0) w.varint(actors.index_of(id.actor));
}

// A Put holding a string of kDetachFrom bytes or more. Its text leaves the hashed core for the
// trailing section.
bool is_detached(const Op& op) {
  const auto* text = std::get_if<std::string>(&op.value);
  return op.action == OpAction::Put && text != nullptr && text->size() >= kDetachFrom;
}

// Appends each op's encoding, and for each detached Put a pointer to its string, in op order.
// Those pointers borrow from `ops`, which must outlive their use by the caller.
void write_ops(Writer& w, ActorList& actors, const std::vector<Op>& ops, std::vector<const std::string*>& detached) {
  w.varint(ops.size());
  for (const auto& op : ops) {
    w.byte(static_cast<std::uint8_t>(op.action));
    write_id(w, actors, op.obj);
    if (is_map_op(op.action)) {
      w.string(op.key);
      w.varint(op.pred.size());
      for (auto p : op.pred) write_id(w, actors, p);
    } else {
      write_id(w, actors, op.elem);
    }
    switch (op.action) {
      case OpAction::Put:
        if (is_detached(op)) {
          const auto& text = std::get<std::string>(op.value);
          w.byte(kDetachedTag);
          w.varint(text.size());
          // The core commits to the string's length and hash but not to its bytes. The string can
          // later be dropped without changing the change's hash, and a string that comes back can
          // still be checked.
          w.bytes(sha256(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())));
          detached.push_back(&text);
        } else {
          write_scalar(w, op.value);
        }
        break;
      case OpAction::Make:
      case OpAction::InsertMake: w.byte(static_cast<std::uint8_t>(op.kind)); break;
      case OpAction::InsertText: {
        std::string utf8;
        // Characters are re-encoded to UTF-8 and written as one length-prefixed string. read_op
        // rejects an empty one.
        for (auto c : op.chars) append_utf8(utf8, c);
        w.string(utf8);
        break;
      }
      case OpAction::Delete:
      case OpAction::DeleteElem: break;
    }
  }
}

Error bad(std::string what) { return error(ErrorCode::BadBytes, "bad change: " + std::move(what)); }

// Mirrors write_id. It fails on truncation or on an actor index past this change's own actor list.
std::optional<OpId> read_id(Reader& r, const std::vector<std::uint32_t>& actors) {
  auto counter = r.varint();
  if (!counter) return std::nullopt;
  if (*counter == 0) return OpId{};
  auto actor = r.varint();
  if (!actor || *actor >= actors.size()) return std::nullopt;
  return OpId{*counter, actors[*actor]};
}

// A detached string as the operations name it: which op, its length and its hash.
struct DetachedRef {
  // Position of the Put within the change, so its string can be attached once all ops are read.
  std::size_t op;
  std::uint64_t size;
  ChangeHash hash;
};

// `index` is the position the op will take in the change. `detached_allowed` holds only for format
// 2. Any malformed field yields nothing and leaves the reader partway through the op.
std::optional<Op> read_op(Reader& r, const std::vector<std::uint32_t>& actors, bool detached_allowed, std::size_t index,
                          std::vector<DetachedRef>& detached) {
  auto action_byte = r.byte();
  // Only action bytes 1 to 6 pass, so the cast below always yields one of the switch's cases.
  if (!action_byte || *action_byte < 1 || *action_byte > 6) return std::nullopt;
  Op op;
  op.action = static_cast<OpAction>(*action_byte);
  auto obj = read_id(r, actors);
  if (!obj) return std::nullopt;
  op.obj = *obj;
  if (is_map_op(op.action)) {
    auto key = r.string();
    auto n = r.count();
    if (!key || !n) return std::nullopt;
    op.key = std::move(*key);
    op.pred.reserve(*n);
    for (std::uint64_t k = 0; k < *n; ++k) {
      auto p = read_id(r, actors);
      // A predecessor must name a real op, so the null id is refused here.
      if (!p || p->counter == 0) return std::nullopt;
      op.pred.push_back(*p);
    }
  } else {
    auto elem = read_id(r, actors);
    if (!elem) return std::nullopt;
    // A list deletion must name an element. Insertions may use the null id, which puts them at the
    // start.
    if (op.action == OpAction::DeleteElem && elem->counter == 0) return std::nullopt;
    op.elem = *elem;
  }
  switch (op.action) {
    case OpAction::Put: {
      auto tag = r.byte();
      // With a tag of 5 outside format 2, or any other tag, the value is read as an ordinary
      // scalar below.
      if (tag && *tag == kDetachedTag && detached_allowed) {
        auto size = r.varint();
        // The hash is read only once the size was. If either is missing, the op fails.
        auto hash = size ? r.bytes(32) : std::nullopt;
        if (!hash) return std::nullopt;
        DetachedRef ref{index, *size, {}};
        std::copy(hash->begin(), hash->end(), ref.hash.begin());
        detached.push_back(ref);
        // The value stays empty here. decode_change fills it from the trailing section, or marks
        // it elided.
        op.detached = true;
        break;
      }
      auto v = tag ? read_scalar_after(r, *tag) : std::nullopt;
      if (!v) return std::nullopt;
      op.value = std::move(*v);
      break;
    }
    case OpAction::Make:
    case OpAction::InsertMake: {
      auto k = read_kind(r);
      if (!k) return std::nullopt;
      op.kind = *k;
      break;
    }
    case OpAction::InsertText: {
      auto s = r.string();
      if (!s) return std::nullopt;
      auto chars = decode_utf8(*s);
      // An InsertText that inserts nothing is refused, in line with splice_text, which emits no
      // insertion for empty text.
      if (!chars || chars->empty()) return std::nullopt;
      op.chars = std::move(*chars);
      break;
    }
    case OpAction::Delete:
    case OpAction::DeleteElem: break;
  }
  return op;
}

}  // namespace

// The caller sets actor, seq, start_op, time and deps. The layout is a format byte, the actor
// list, seq, start_op, zigzag time and deps, then the op body. The hash covers that much, and then
// each detached string follows as a 1 and its bytes.
void encode_change(const State& state, const std::vector<Op>& ops, Change& change) {
  // The ops name actors that the header must list first, so they are written apart.
  std::vector<std::uint8_t> body;
  ActorList actors(change.actor);
  Writer ops_writer(body);
  std::vector<const std::string*> detached;
  write_ops(ops_writer, actors, ops, detached);

  change.bytes.clear();
  // A capacity guess: the body plus room for the fixed fields and 32 bytes per dependency. Long
  // actor ids may still make the buffer grow.
  change.bytes.reserve(body.size() + 64 + 32 * change.deps.size());
  Writer w(change.bytes);
  w.byte(detached.empty() ? kFormat : kFormatDetached);
  w.varint(actors.actors().size());
  for (auto a : actors.actors()) {
    // The body's actor indices are positions in this list, so it is written in ActorList's order.
    const auto& bytes = state.actor(a);
    w.varint(bytes.size());
    w.bytes(bytes);
  }
  w.varint(change.seq);
  w.varint(change.start_op);
  // Zigzag keeps times near zero short: -1 becomes 1 and 1 becomes 2.
  w.varint(zigzag(change.time));
  w.varint(change.deps.size());
  for (const auto& d : change.deps) w.bytes(d);
  w.bytes(body);
  // The hash and core_size stop before the detached strings, so without_overwritten can drop
  // strings without changing the hash.
  change.hash = sha256(change.bytes);
  change.core_size = change.bytes.size();
  // The strings follow in the order of their Puts, which is the order decode_change and
  // without_overwritten read them back.
  for (const auto* text : detached) {
    w.byte(1);
    w.bytes(std::span(reinterpret_cast<const std::uint8_t*>(text->data()), text->size()));
  }
  change.detached = static_cast<std::uint32_t>(detached.size());
}

// Any failed check rejects the whole change with BadBytes. Actors read before the failure stay
// interned in `state`.
Result<Change> decode_change(State& state, std::span<const std::uint8_t> bytes) {
  Reader r(bytes);
  auto format = r.byte();
  if (!format || (*format != kFormat && *format != kFormatDetached)) return std::unexpected(bad("unknown format"));
  auto actor_count = r.count();
  // A change names at least its author.
  if (!actor_count || *actor_count == 0) return std::unexpected(bad("no actor"));
  std::vector<std::uint32_t> actors;
  for (std::uint64_t k = 0; k < *actor_count; ++k) {
    auto len = r.varint();
    if (!len || *len == 0 || *len > kMaxActorBytes) return std::unexpected(bad("actor id"));
    auto b = r.bytes(*len);
    if (!b) return std::unexpected(bad("truncated actor id"));
    actors.push_back(state.intern_actor(*b));
  }
  Change c;
  c.actor = actors[0];
  auto seq = r.varint();
  auto start = r.varint();
  auto time = r.varint();
  auto dep_count = r.count();
  // seq and start_op count from 1. Any time value is accepted.
  if (!seq || !start || !time || !dep_count || *seq == 0 || *start == 0) {
    return std::unexpected(bad("header"));
  }
  c.seq = *seq;
  c.start_op = *start;
  c.time = unzigzag(*time);
  for (std::uint64_t k = 0; k < *dep_count; ++k) {
    auto d = r.bytes(32);
    if (!d) return std::unexpected(bad("truncated dependencies"));
    ChangeHash h{};
    std::memcpy(h.data(), d->data(), 32);
    c.deps.push_back(h);
  }
  // Sorted dependencies keep one byte form per change, and so one hash.
  if (!std::ranges::is_sorted(c.deps)) return std::unexpected(bad("dependencies out of order"));
  auto op_count = r.count();
  if (!op_count) return std::unexpected(bad("operation count"));
  c.ops.reserve(*op_count);
  // The total width of the ops, meaning how many counters they take, checked against kMaxCounter
  // below.
  std::uint64_t width = 0;
  std::vector<DetachedRef> detached;
  for (std::uint64_t k = 0; k < *op_count; ++k) {
    // Only format 2 allows detached Puts. Passing the op's future index lets its string be
    // attached later.
    auto op = read_op(r, actors, *format == kFormatDetached, c.ops.size(), detached);
    if (!op) return std::unexpected(bad("operation"));
    width += op->width();
    c.ops.push_back(std::move(*op));
  }
  // The core ends here, and everything after it is outside the hash.
  c.core_size = r.position();
  for (const auto& ref : detached) {
    auto& op = c.ops[ref.op];
    auto kept = r.byte();
    // Each detached Put has one slot, either 0 for dropped or 1 followed by exactly the recorded
    // number of bytes.
    if (!kept || *kept > 1) return std::unexpected(bad("detached string"));
    if (*kept == 0) {
      // A dropped string leaves an empty value marked elided. c.detached counts only the strings
      // still present.
      op.elided = true;
      op.value = std::string();
      continue;
    }
    auto text = r.bytes(ref.size);
    // The bytes must hash to what the core recorded, so a different string of the same length is
    // refused.
    if (!text || sha256(*text) != ref.hash) return std::unexpected(bad("detached string"));
    op.value = std::string(text->begin(), text->end());
    ++c.detached;
  }
  if (!r.done()) return std::unexpected(bad("trailing bytes"));
  // For example, start_op 5 with a total width 3 uses counters 5 to 7. Together they must stay at
  // or below 2^62, and the check is written so that it cannot overflow.
  if (c.start_op > kMaxCounter || width > kMaxCounter - c.start_op) {
    return std::unexpected(bad("operation counter out of range"));
  }
  c.bytes.assign(bytes.begin(), bytes.end());
  // Hashing only the core matches encode_change, so a copy with strings dropped keeps the same
  // hash.
  c.hash = sha256(bytes.first(c.core_size));
  return c;
}

std::optional<std::pair<std::vector<std::uint8_t>, std::uint32_t>> without_overwritten(
    State& state, std::span<const std::uint8_t> bytes) {
  // Nothing is returned when the change does not decode or carries no string that is still
  // present.
  auto c = decode_change(state, bytes);
  if (!c || c->detached == 0) return std::nullopt;
  // A value leaves its key only for an operation that named it, which a later change made:
  // whoever lacks this change lacks that one too and gets both.
  const auto overwritten = [&](const Op& op, OpId id) {
    // A Put's string is still needed only if the Put's own id is an entry in its key's slot. An
    // unknown object, a non-map or a missing slot counts as overwritten.
    auto target = state.resolve(op.obj);
    auto map = target ? state.map(ObjId{*target}) : Result<const MapData*>(std::unexpected(target.error()));
    const Slot* slot = map ? State::find_slot(**map, op.key) : nullptr;
    if (slot == nullptr) return true;
    bool present = false;
    slot->each([&](const Entry& e) { present = present || e.id == id; });
    return !present;
  };
  // The core is copied as it is, which keeps the hash, and only the trailing section is written
  // again.
  std::vector<std::uint8_t> out(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(c->core_size));
  Writer w(out);
  std::uint32_t kept = 0;
  // Op ids are recovered by adding up widths from start_op, the same way apply_now numbers them.
  std::uint64_t counter = c->start_op;
  for (const auto& op : c->ops) {
    if (op.detached) {
      // Strings already dropped stay dropped. Writing a 0 keeps one slot per detached Put, as
      // decode_change expects.
      if (op.elided || overwritten(op, OpId{counter, c->actor})) {
        w.byte(0);
      } else {
        const auto& text = std::get<std::string>(op.value);
        w.byte(1);
        w.bytes(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
        ++kept;
      }
    }
    counter += op.width();
  }
  // No string was dropped this time, so the caller keeps the bytes it has.
  if (kept == c->detached) return std::nullopt;
  return std::pair{std::move(out), kept};
}

}  // namespace kavra_ui::doc::detail
