/*
 * Document keeps everything in Impl: the replicated State, the applied changes with a hash index,
 * sorted heads, the last sequence per actor, changes waiting on dependencies, and the gaps and
 * lost dependencies that stores leave behind. Local edits go through Impl::local, which opens a
 * transaction on the first op and gathers ops until commit encodes them as one change. Changes
 * from elsewhere come in through receive_bytes and receive and are applied in causal order by
 * apply_now. Commits, merges and applied changes run inside batch, which marks the bookkeeping
 * first. On failure it reverts the mark and undoes the state; on success it settles and hands new
 * changes to the sink. save writes the change log, snapshot writes the encoded state, and load and
 * from_snapshot read them back.
 */
#include "kavra_ui/doc/document.h"

#include <openssl/rand.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <unordered_map>
#include <utility>

#include "kavra_ui/doc/change.h"
#include "kavra_ui/doc/codec.h"
#include "kavra_ui/doc/state.h"
#include "kavra_ui/doc/utf8.h"

namespace kavra_ui::doc {

using detail::Change;
using detail::error;
using detail::Op;
using detail::OpAction;
using detail::OpId;

namespace {

// load requires all eight of these bytes to match.
constexpr std::array<std::uint8_t, 8> kMagic{'K', 'V', 'R', 'D', 'O', 'C', 0, 1};
// The last byte is the form: 3 ends with the ids of the objects left out; 2, of earlier
// builds, holds every object and ends before that list.
constexpr std::array<std::uint8_t, 8> kSnapshotMagic{'K', 'V', 'R', 'S', 'N', 'A', 'P', 3};
constexpr std::uint8_t kSnapshotWithEveryObject = 2;

// Change hashes are SHA-256 and already evenly spread, so their first bytes serve as the bucket
// hash.
struct HashOfHash {
  std::size_t operator()(const ChangeHash& h) const noexcept {
    std::size_t v = 0;
    std::memcpy(&v, h.data(), sizeof v);
    return v;
  }
};

// 16 bytes from OpenSSL's RAND_bytes, or from std::random_device if that call fails.
ActorId random_actor() {
  ActorId actor(16);
  if (RAND_bytes(actor.data(), static_cast<int>(actor.size())) != 1) {
    std::random_device device;
    for (auto& b : actor) b = static_cast<std::uint8_t>(device());
  }
  return actor;
}

Error index_error() { return error(ErrorCode::IndexOutOfRange, "index out of range"); }

// The element a local insertion at a visible index goes after. Past the end it is the
// very last element, tombstones included, so that appending never moves elements.
template <typename S>
OpId insertion_ref(const S& seq, std::size_t index) {
  // Inside the list, the new element goes right after the element before the visible target,
  // tombstones counted. For example, visible index 2 at elems position 5 gives elems[4], which may
  // be hidden. Position 0 gives the null id, meaning the start.
  if (index < seq.visible.size()) {
    const auto pos = seq.visible[index];
    return pos == 0 ? OpId{} : seq.elems[pos - 1].id;
  }
  return seq.elems.empty() ? OpId{} : seq.elems.back().id;
}

}  // namespace

// Everything behind a Document handle, so moving a Document moves only this pointer.
struct Document::Impl {
  detail::State state;
  std::uint32_t actor = 0;
  std::vector<Change> changes;  // applied, in causal order; ops dropped once applied
  // Maps a change's hash to its index in `changes`. record and revert keep the two in step.
  std::unordered_map<ChangeHash, std::size_t, HashOfHash> by_hash;
  // Kept sorted, so record can use lower_bound and upper_bound on it, and from_snapshot can check
  // the order.
  std::vector<ChangeHash> heads;
  std::vector<std::uint64_t> seqs;  // last sequence number per actor index
  // Changes received before all their dependencies were applied, in arrival order.
  std::vector<Change> waiting;
  // Sequence numbers of an actor's changes that were lost (a store that could not give them
  // back): such a change, should it come after all, fills its place instead of being taken
  // for a second writer under the actor.
  struct Gap {
    std::uint32_t actor;
    std::uint64_t first;
    std::uint64_t last;
  };
  std::vector<Gap> gaps;
  // Dependencies of applied changes that were lost: one that comes after all is no head.
  std::vector<ChangeHash> lost;
  std::unique_ptr<ChangeSink> sink;

  bool open = false;
  // Counter of the open transaction's first op, one past the highest counter in the state when it
  // opened.
  std::uint64_t txn_start = 0;
  std::uint64_t next_counter = 0;
  std::vector<Op> txn_ops;

  // An actor with no change yet has last sequence 0, so its first change must carry 1.
  std::uint64_t last_seq(std::uint32_t a) const { return a < seqs.size() ? seqs[a] : 0; }

  // The bytes of an applied change: kept here, or given back by the store that keeps the
  // history (`holder` keeps them then).
  std::optional<std::span<const std::uint8_t>> bytes_of(const Change& c, std::vector<std::uint8_t>& holder) const {
    // Empty bytes mean the change was given to a history-keeping sink or came from a snapshot.
    // Only then is the sink asked for them.
    if (!c.bytes.empty()) return std::span<const std::uint8_t>(c.bytes);
    auto loaded = sink ? sink->load(c.hash) : std::nullopt;
    if (!loaded) return std::nullopt;
    holder = std::move(*loaded);
    return std::span<const std::uint8_t>(holder);
  }

  // Opens a transaction on first use, applies the op at once under the next counter, and keeps it
  // for commit. A failed op moves no counter and is not kept, but the transaction stays open.
  Result<void> local(Op op, std::uint32_t target) {
    if (!open) {
      open = true;
      txn_start = state.max_op() + 1;
      next_counter = txn_start;
    }
    // Ops name their object by its id rather than by this document's index, so other replicas can
    // find it.
    op.obj = state.object(ObjId{target}).value()->id;
    const OpId id{next_counter, actor};
    auto done = state.apply(op, id, target);
    // Runs before the result is checked, so texts are refreshed whether or not the op applied.
    state.refresh_texts();
    if (!done) return done;
    // An op may take several counters (its width), and the next op starts after all of them.
    next_counter += op.width();
    txn_ops.push_back(std::move(op));
    return {};
  }

  void close_transaction() {
    open = false;
    // After a large transaction the buffer itself is freed. A small one keeps its capacity for
    // reuse.
    if (txn_ops.capacity() > detail::kRetainedRecords) {
      std::vector<Op>().swap(txn_ops);
    } else {
      txn_ops.clear();
    }
  }

  // A change's dependencies stop being heads. The change becomes a head unless it was listed as a
  // lost dependency, since a change already applied follows it.
  void record(Change&& c) {
    for (const auto& d : c.deps) {
      auto it = std::ranges::lower_bound(heads, d);
      if (it != heads.end() && *it == d) heads.erase(it);
    }
    if (const auto was_lost = std::ranges::find(lost, c.hash); was_lost != lost.end()) {
      lost.erase(was_lost);
    } else {
      heads.insert(std::ranges::upper_bound(heads, c.hash), c.hash);
    }
    if (seqs.size() <= c.actor) seqs.resize(c.actor + 1, 0);
    // Uses max because a change that fills a gap carries a lower seq than the actor's last one.
    seqs[c.actor] = std::max(seqs[c.actor], c.seq);
    by_hash.emplace(c.hash, changes.size());
    std::vector<Op>().swap(c.ops);  // applied: only the encoded form is kept
    changes.push_back(std::move(c));
  }

  // The bookkeeping before a batch of changes (a commit, a merge), so that a batch that
  // fails can be taken back whole; the ops applied since are undone through the state.
  struct Mark {
    std::size_t changes;
    std::vector<ChangeHash> heads;
    std::vector<std::uint64_t> seqs;
    std::vector<Change> waiting;
    std::vector<Gap> gaps;
    std::vector<ChangeHash> lost;
  };

  // Copies every vector, so a mark costs about as much as the bookkeeping it saves.
  Mark mark() const { return Mark{changes.size(), heads, seqs, waiting, gaps, lost}; }

  void revert(Mark&& m) {
    state.undo();
    // Changes past the mark leave both the hash index and the log.
    for (std::size_t i = m.changes; i < changes.size(); ++i) by_hash.erase(changes[i].hash);
    changes.erase(changes.begin() + static_cast<std::ptrdiff_t>(m.changes), changes.end());
    heads = std::move(m.heads);
    seqs = std::move(m.seqs);
    waiting = std::move(m.waiting);
    gaps = std::move(m.gaps);
    lost = std::move(m.lost);
  }

  // Stores the changes recorded since the mark in one batch (when a sink is attached) and
  // makes their ops permanent; when storing fails, the whole batch is taken back.
  Result<void> settle(Mark&& m) {
    // Without a sink, or with no new change, only the state settles.
    if (sink && changes.size() > m.changes) {
      std::vector<StoredChange> fresh;
      fresh.reserve(changes.size() - m.changes);
      for (std::size_t i = m.changes; i < changes.size(); ++i) {
        fresh.push_back({changes[i].hash, changes[i].bytes, changes[i].detached});
      }
      if (auto stored = sink->store(fresh); !stored) {
        revert(std::move(m));
        return std::unexpected(error(ErrorCode::Storage, stored.error().message));
      }
      // Stored for good: the store gives them back when a merge or a save needs them.
      if (sink->keeps_history()) {
        // Once a history-keeping sink has them, the bytes are freed here, and bytes_of loads them
        // back when needed.
        for (std::size_t i = m.changes; i < changes.size(); ++i) std::vector<std::uint8_t>().swap(changes[i].bytes);
      }
    }
    state.settle();
    return {};
  }

  // Runs `apply` as one batch: kept whole when it succeeds and is stored, otherwise
  // taken back whole.
  template <typename F>
  Result<void> batch(F&& apply) {
    auto m = mark();
    if (auto done = apply(); !done) {
      revert(std::move(m));
      return done;
    }
    return settle(std::move(m));
  }

  // No hash is returned when no transaction is open or when it holds no op.
  Result<std::optional<ChangeHash>> commit() {
    if (!open) return std::nullopt;
    if (txn_ops.empty()) {
      close_transaction();
      return std::nullopt;
    }
    Change c;
    c.actor = actor;
    c.seq = last_seq(actor) + 1;
    c.start_op = txn_start;
    c.time =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    // Depending on every current head places the new change after everything this document has
    // applied.
    c.deps = heads;
    detail::encode_change(state, txn_ops, c);
    const auto hash = c.hash;
    // The transaction closes before recording. If storing then fails, batch's revert also undoes
    // the transaction's ops through the state.
    close_transaction();
    auto settled = batch([&]() -> Result<void> {
      record(std::move(c));
      return {};
    });
    if (!settled) return std::unexpected(settled.error());
    return hash;
  }

  void rollback() {
    if (!open) return;
    state.undo();
    close_transaction();
  }

  // Takes the sequence number out of a gap that holds it.
  bool fill_gap(std::uint32_t a, std::uint64_t seq) {
    const auto gap =
        std::ranges::find_if(gaps, [&](const Gap& g) { return g.actor == a && g.first <= seq && seq <= g.last; });
    if (gap == gaps.end()) return false;
    const Gap was = *gap;
    gaps.erase(gap);
    if (was.first < seq) gaps.push_back({a, was.first, seq - 1});
    if (seq < was.last) gaps.push_back({a, seq + 1, was.last});
    return true;
  }

  // Applies and records a change inside the running batch; a failure leaves the undoing
  // to the batch. A change `past_lost` ones of its actor comes after a gap in its sequence.
  Result<void> apply_now(Change&& c, bool past_lost = false) {
    const std::uint64_t last = last_seq(c.actor);
    // A change is accepted when it is next in sequence, when it comes past lost changes with a
    // higher seq, or when it fills a recorded gap. For example, with last 4, seq 5 goes, and seq 8
    // goes only past_lost.
    if (c.seq != last + 1 && !(past_lost && c.seq > last) && !fill_gap(c.actor, c.seq)) {
      return std::unexpected(error(ErrorCode::BadBytes, "change out of sequence for its actor"));
    }
    // The skipped sequence numbers become a gap. In the example, seq 8 after 4 records 5–7.
    if (c.seq > last + 1) gaps.push_back({c.actor, last + 1, c.seq - 1});
    if (past_lost) {
      for (const auto& d : c.deps) {
        // Dependencies not applied are taken as lost. If one arrives later, record keeps it out of
        // the heads.
        if (!by_hash.contains(d)) lost.push_back(d);
      }
    }
    std::uint64_t counter = c.start_op;
    for (const auto& op : c.ops) {
      // Each op's id is the change's start counter plus the widths of the ops before it.
      if (auto done = state.apply_named(op, OpId{counter, c.actor}); !done) return done;
      counter += op.width();
    }
    state.refresh_texts();
    record(std::move(c));
    return {};
  }

  bool ready(const Change& c) const {
    return std::ranges::all_of(c.deps, [&](const ChangeHash& d) { return by_hash.contains(d); });
  }

  // Takes a change from elsewhere: applied at once when its dependencies are here,
  // otherwise kept until they are. Applies whatever it unblocks.
  Result<void> receive(Change&& c) {
    // A duplicate, whether applied or waiting, is ignored without error.
    if (by_hash.contains(c.hash)) return {};
    if (std::ranges::any_of(waiting, [&](const Change& w) { return w.hash == c.hash; })) return {};
    if (!ready(c)) {
      waiting.push_back(std::move(c));
      return {};
    }
    auto done = apply_now(std::move(c));
    if (!done) return done;
    // Each applied change may unblock others, so the scan starts again after every one until a
    // pass applies nothing. The first failure ends it and returns the error.
    for (bool progress = true; progress;) {
      progress = false;
      for (std::size_t i = 0; i < waiting.size(); ++i) {
        if (!ready(waiting[i])) continue;
        Change next = std::move(waiting[i]);
        waiting.erase(waiting.begin() + static_cast<std::ptrdiff_t>(i));
        auto applied = apply_now(std::move(next));
        if (!applied) return applied;
        progress = true;
        break;
      }
    }
    return {};
  }

  Result<void> receive_bytes(std::span<const std::uint8_t> bytes) {
    auto c = detail::decode_change(state, bytes);
    if (!c) return std::unexpected(c.error());
    return receive(std::move(*c));
  }
};

// A fresh document with a random 16-byte actor id.
Document::Document() : Document(std::make_unique<Impl>()) { impl_->actor = impl_->state.intern_actor(random_actor()); }

Document::Document(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Result<Document> Document::with_actor(ActorId actor) {
  // The same 1 to 255 byte limit that decode_change puts on actor ids.
  if (actor.empty() || actor.size() > 255) {
    return std::unexpected(error(ErrorCode::BadBytes, "an actor id has 1 to 255 bytes"));
  }
  Document doc(std::make_unique<Impl>());
  doc.impl_->actor = doc.impl_->state.intern_actor(actor);
  return doc;
}

Document::Document(Document&&) noexcept = default;

// This document's own sink is closed before it takes the other's state.
Document& Document::operator=(Document&& other) noexcept {
  if (this != &other) {
    close();
    impl_ = std::move(other.impl_);
  }
  return *this;
}

Document::~Document() { close(); }

// With no sink there is nothing to do. Otherwise the open transaction is rolled back, and the sink
// is detached before it is told of the close.
void Document::close() noexcept {
  if (!impl_ || !impl_->sink) return;
  rollback();
  auto sink = std::move(impl_->sink);
  sink->closing(*this);
}

Result<std::optional<Value>> Document::get(ObjId map, std::string_view key) const {
  auto m = impl_->state.map(map);
  if (!m) return std::unexpected(m.error());
  const auto* slot = detail::State::find_slot(**m, key);
  if (slot == nullptr) return std::nullopt;
  // Only the winning entry. get_all returns the conflicting ones as well.
  return slot->winner.value;
}

Result<std::optional<Value>> Document::get_at(ObjId list, std::size_t index) const {
  auto l = impl_->state.list(list);
  if (!l) return std::unexpected(l.error());
  const auto& seq = (*l)->seq;
  if (index >= seq.visible.size()) return std::nullopt;
  // visible maps visible indices to positions in elems, which also hold tombstones.
  return Value{seq.elems[seq.visible[index]].payload};
}

Result<std::vector<Value>> Document::get_all(ObjId map, std::string_view key) const {
  auto m = impl_->state.map(map);
  if (!m) return std::unexpected(m.error());
  std::vector<Value> out;
  if (const auto* slot = detail::State::find_slot(**m, key)) {
    out.reserve(slot->others.size() + 1);
    slot->each([&](const detail::Entry& e) { out.push_back(e.value); });
  }
  return out;
}

Result<std::vector<std::string>> Document::keys(ObjId map) const {
  auto m = impl_->state.map(map);
  if (!m) return std::unexpected(m.error());
  std::vector<std::string> out;
  out.reserve((*m)->slots.size());
  for (const auto& s : (*m)->slots) out.push_back(s.key);
  return out;
}

Result<std::size_t> Document::length(ObjId seq) const {
  if (auto l = impl_->state.list(seq)) return (*l)->seq.visible.size();
  auto t = impl_->state.text(seq);
  if (!t) return std::unexpected(error(ErrorCode::WrongObjectKind, "not a list or text"));
  // When packed is non-empty, the length is the number of code points in content, or 0 if that
  // does not decode.
  if (!(*t)->packed.empty()) return detail::count_code_points((*t)->content).value_or(0);
  return (*t)->seq.visible.size();
}

Result<std::string> Document::text(ObjId text) const {
  auto t = impl_->state.text(text);
  if (!t) return std::unexpected(t.error());
  return (*t)->content;
}

namespace {

// Every entry currently in the key's slot becomes a predecessor, so the op supersedes all the
// values this replica sees there.
Op map_op(OpAction action, std::string_view key, const detail::MapData& map) {
  Op op;
  op.action = action;
  op.key = std::string(key);
  if (const auto* slot = detail::State::find_slot(map, key)) {
    op.pred.reserve(slot->others.size() + 1);
    slot->each([&](const detail::Entry& e) { op.pred.push_back(e.id); });
  }
  return op;
}

}  // namespace

Result<void> Document::put(ObjId map, std::string_view key, Scalar value) {
  auto m = impl_->state.map(map);
  if (!m) return std::unexpected(m.error());
  Op op = map_op(OpAction::Put, key, **m);
  op.value = std::move(value);
  return impl_->local(std::move(op), map.index);
}

Result<ObjId> Document::put_object(ObjId map, std::string_view key, ObjKind kind) {
  auto m = impl_->state.map(map);
  if (!m) return std::unexpected(m.error());
  Op op = map_op(OpAction::Make, key, **m);
  op.kind = kind;
  // The new object's id is the counter local will give this op: the next counter in an open
  // transaction, or max_op()+1 when local opens one.
  const OpId id{impl_->open ? impl_->next_counter : impl_->state.max_op() + 1, impl_->actor};
  auto done = impl_->local(std::move(op), map.index);
  if (!done) return std::unexpected(done.error());
  return ObjId{impl_->state.resolve(id).value()};
}

Result<ObjId> Document::insert_object(ObjId list, std::size_t index, ObjKind kind) {
  auto l = impl_->state.list(list);
  if (!l) return std::unexpected(l.error());
  const auto& seq = (*l)->seq;
  // index may equal the length, which appends.
  if (index > seq.visible.size()) return std::unexpected(index_error());
  Op op;
  op.action = OpAction::InsertMake;
  op.elem = insertion_ref(seq, index);
  op.kind = kind;
  const OpId id{impl_->open ? impl_->next_counter : impl_->state.max_op() + 1, impl_->actor};
  auto done = impl_->local(std::move(op), list.index);
  if (!done) return std::unexpected(done.error());
  return ObjId{impl_->state.resolve(id).value()};
}

Result<void> Document::splice_text(ObjId text, std::size_t pos, std::size_t del, std::string_view insert) {
  auto t = impl_->state.text_elements(text);
  if (!t) return std::unexpected(t.error());
  const auto& seq = (*t)->seq;
  const std::size_t len = seq.visible.size();
  // Both bounds count visible elements. Writing del > len - pos avoids overflow in pos + del.
  if (pos > len || del > len - pos) return std::unexpected(index_error());
  auto chars = detail::decode_utf8(insert);
  if (!chars) return std::unexpected(error(ErrorCode::InvalidUtf8, "text is not UTF-8"));
  // Each deletion hides the element at `pos`, and the next one moves into its place.
  for (std::size_t k = 0; k < del; ++k) {
    Op op;
    op.action = OpAction::DeleteElem;
    op.elem = seq.elems[seq.visible[pos]].id;
    auto done = impl_->local(std::move(op), text.index);
    if (!done) return done;
  }
  // After deletions alone, an empty insert emits no op.
  if (chars->empty()) return {};
  Op op;
  op.action = OpAction::InsertText;
  // Computed after the deletions, so the insertion goes after whatever element now precedes pos.
  op.elem = insertion_ref(seq, pos);
  op.chars = std::move(*chars);
  return impl_->local(std::move(op), text.index);
}

Result<void> Document::delete_key(ObjId map, std::string_view key) {
  auto m = impl_->state.map(map);
  if (!m) return std::unexpected(m.error());
  // Deleting a key that is absent makes no op.
  if (detail::State::find_slot(**m, key) == nullptr) return {};
  return impl_->local(map_op(OpAction::Delete, key, **m), map.index);
}

Result<void> Document::delete_at(ObjId list, std::size_t index) {
  auto l = impl_->state.list(list);
  if (!l) return std::unexpected(l.error());
  const auto& seq = (*l)->seq;
  if (index >= seq.visible.size()) return std::unexpected(index_error());
  Op op;
  op.action = OpAction::DeleteElem;
  op.elem = seq.elems[seq.visible[index]].id;
  return impl_->local(std::move(op), list.index);
}

std::size_t Document::pending_ops() const { return impl_->txn_ops.size(); }

Result<std::optional<ChangeHash>> Document::commit() { return impl_->commit(); }

void Document::rollback() { impl_->rollback(); }

std::uint64_t Document::version() const { return impl_->state.version(); }

std::optional<std::vector<Document::Edit>> Document::edited_since(std::uint64_t version) const {
  const auto touches = impl_->state.touches_since(version);
  if (!touches) return std::nullopt;
  std::vector<Edit> out;
  out.reserve(touches->size());
  for (const auto& t : *touches) out.push_back(Edit{ObjId{t.obj}, t.key});
  return out;
}

std::optional<ObjId> Document::parent(ObjId obj) const {
  // The root (index 0) has no parent, and an unknown object gets none either.
  if (obj.index == 0 || !impl_->state.object(obj)) return std::nullopt;
  return ObjId{impl_->state.parent(obj.index)};
}

std::vector<ChangeHash> Document::heads() const { return impl_->heads; }

const ActorId& Document::actor_id() const { return impl_->state.actor(impl_->actor); }

Result<void> Document::merge(const Document& other) {
  // Commits any open transaction first, so merged changes never mix with pending local ops.
  if (auto committed = impl_->commit(); !committed) return std::unexpected(committed.error());
  return impl_->batch([&]() -> Result<void> {
    std::vector<std::uint8_t> holder;
    for (const auto& c : other.impl_->changes) {
      // Changes already present are skipped. The rest go through receive, so any whose
      // dependencies are still missing wait.
      if (impl_->by_hash.contains(c.hash)) continue;
      const auto bytes = other.impl_->bytes_of(c, holder);
      // If one change cannot be read, the merge fails and batch takes back everything merged so
      // far.
      if (!bytes) return std::unexpected(error(ErrorCode::Storage, "a change of the other history cannot be read"));
      if (auto done = impl_->receive_bytes(*bytes); !done) return done;
    }
    return {};
  });
}

// The magic, a count, and then each change's bytes prefixed by their length, in causal order. load
// reads the same form.
Result<std::vector<std::uint8_t>> Document::save() const {
  std::vector<std::uint8_t> out(kMagic.begin(), kMagic.end());
  detail::Writer w(out);
  w.varint(impl_->changes.size());
  std::vector<std::uint8_t> holder;
  for (const auto& c : impl_->changes) {
    const auto bytes = impl_->bytes_of(c, holder);
    if (!bytes) return std::unexpected(error(ErrorCode::Storage, "a change of the history cannot be read"));
    w.varint(bytes->size());
    w.bytes(*bytes);
  }
  return out;
}

// Unlike save, this holds the state itself plus change hashes, heads and sequences, but no change
// bytes. The list of objects left out by encode comes last.
std::vector<std::uint8_t> Document::snapshot() const {
  std::vector<std::uint8_t> out(kSnapshotMagic.begin(), kSnapshotMagic.end());
  detail::Writer w(out);
  const auto gone = impl_->state.encode(w);
  w.varint(impl_->changes.size());
  for (const auto& c : impl_->changes) w.bytes(c.hash);
  w.varint(impl_->heads.size());
  for (const auto& h : impl_->heads) w.bytes(h);
  w.varint(impl_->seqs.size());
  for (const auto seq : impl_->seqs) w.varint(seq);
  detail::State::write_gone(w, gone);
  return out;
}

Result<Document> Document::from_snapshot(std::span<const std::uint8_t> bytes) {
  const auto bad = [] { return std::unexpected(error(ErrorCode::BadBytes, "not a snapshot")); };
  const std::size_t form = kSnapshotMagic.size() - 1;
  // Accepts forms 3 and 2. Every magic byte but the last must match exactly.
  if (bytes.size() < kSnapshotMagic.size() || !std::equal(kSnapshotMagic.begin(), kSnapshotMagic.end() - 1, bytes.begin()) ||
      (bytes[form] != kSnapshotMagic[form] && bytes[form] != kSnapshotWithEveryObject)) {
    return bad();
  }
  detail::Reader r(bytes.subspan(kSnapshotMagic.size()));
  auto state = detail::State::decode(r);
  if (!state) return bad();
  auto impl = std::make_unique<Impl>();
  impl->state = std::move(*state);
  const auto read_hash = [&]() -> std::optional<ChangeHash> {
    auto b = r.bytes(32);
    if (!b) return std::nullopt;
    ChangeHash h;
    std::copy(b->begin(), b->end(), h.begin());
    return h;
  };
  auto count = r.count();
  if (!count) return bad();
  impl->changes.resize(*count);
  impl->by_hash.reserve(*count);
  for (std::uint64_t k = 0; k < *count; ++k) {
    auto h = read_hash();
    // A hash may appear only once. A duplicate fails the snapshot.
    if (!h || !impl->by_hash.emplace(*h, k).second) return bad();
    impl->changes[k].hash = *h;
  }
  auto heads = r.count();
  if (!heads) return bad();
  for (std::uint64_t k = 0; k < *heads; ++k) {
    auto h = read_hash();
    // Each head must be one of the changes listed above. Their order is checked at the end.
    if (!h || !impl->by_hash.contains(*h)) return bad();
    impl->heads.push_back(*h);
  }
  auto seqs = r.count();
  // At most one sequence number per known actor.
  if (!seqs || *seqs > impl->state.actor_count()) return bad();
  for (std::uint64_t k = 0; k < *seqs; ++k) {
    auto seq = r.varint();
    if (!seq) return bad();
    impl->seqs.push_back(*seq);
  }
  // Only form 3 ends with the list of objects left out.
  if (bytes[form] == kSnapshotMagic[form] && !impl->state.read_gone(r)) return bad();
  if (!r.done() || !std::ranges::is_sorted(impl->heads)) return bad();
  Document doc(std::move(impl));
  // The loaded document writes under a new random actor id.
  doc.impl_->actor = doc.impl_->state.intern_actor(random_actor());
  return doc;
}

Result<Document> Document::load(std::span<const std::uint8_t> bytes) {
  auto bad = [](const char* what) {
    return std::unexpected(error(ErrorCode::BadBytes, std::string("not a document: ") + what));
  };
  if (bytes.size() < kMagic.size() || !std::equal(kMagic.begin(), kMagic.end(), bytes.begin())) {
    return bad("unknown header");
  }
  detail::Reader r(bytes.subspan(kMagic.size()));
  auto count = r.count();
  if (!count) return bad("change count");
  // Default construction gives a random actor. Each change is settled at once because no sink is
  // attached to store it.
  Document doc;
  for (std::uint64_t k = 0; k < *count; ++k) {
    auto len = r.varint();
    auto change = len ? r.bytes(*len) : std::nullopt;
    if (!change) return bad("truncated change");
    auto done = doc.impl_->receive_bytes(*change);
    if (!done) return std::unexpected(done.error());
    doc.impl_->state.settle();  // nothing to store: a failed load is dropped whole
  }
  if (!r.done()) return bad("trailing bytes");
  // A change whose dependencies never came fails the whole load.
  if (!doc.impl_->waiting.empty()) {
    return std::unexpected(error(ErrorCode::MissingDependency, "changes depend on changes that are not there"));
  }
  return doc;
}

Result<void> Document::apply_change(std::span<const std::uint8_t> bytes) {
  if (auto committed = impl_->commit(); !committed) return std::unexpected(committed.error());
  return impl_->batch([&] { return impl_->receive_bytes(bytes); });
}

std::size_t Document::waiting_changes() const { return impl_->waiting.size(); }

// Re-applies a change from a store, which must decode to the hash it was stored under. On failure
// the bookkeeping and state are reverted. A change that can only wait still returns true.
bool Document::restore(const StoredChange& stored) {
  auto c = detail::decode_change(impl_->state, stored.bytes);
  if (!c || c->hash != stored.hash) return false;
  auto m = impl_->mark();
  if (!impl_->receive(std::move(*c))) {
    impl_->revert(std::move(m));
    return false;
  }
  // Settles the state alone, so the sink is not asked to store the change again.
  impl_->state.settle();
  return true;
}

std::vector<ChangeHash> Document::apply_waiting() {
  // Takes every waiting change and tries each in dependency order, letting sequence gaps pass. It
  // returns the hashes of the changes left out.
  auto pending = std::exchange(impl_->waiting, {});
  std::unordered_map<ChangeHash, std::size_t, HashOfHash> unapplied;
  for (std::size_t i = 0; i < pending.size(); ++i) unapplied.emplace(pending[i].hash, i);
  std::vector<bool> taken(pending.size(), false);
  std::vector<ChangeHash> left_out;
  // In causal order: a change goes once none of its dependencies waits any more (each is
  // applied, left out, or lost for good). Stored changes mostly come in that order already.
  for (bool progress = true; progress;) {
    progress = false;
    for (std::size_t i = 0; i < pending.size(); ++i) {
      if (taken[i] ||
          std::ranges::any_of(pending[i].deps, [&](const ChangeHash& d) { return unapplied.contains(d); })) {
        continue;
      }
      taken[i] = true;
      progress = true;
      const ChangeHash hash = pending[i].hash;
      unapplied.erase(hash);
      auto m = impl_->mark();
      // Each change is its own batch, so a failure reverts only that change. Its hash already left
      // `unapplied`, so changes after it still go, counting it as a lost dependency.
      if (impl_->apply_now(std::move(pending[i]), true)) {
        impl_->state.settle();
      } else {
        impl_->revert(std::move(m));
        left_out.push_back(hash);
      }
    }
  }
  // Changes never taken still had a pending dependency when no more progress could be made.
  for (std::size_t i = 0; i < pending.size(); ++i) {
    if (!taken[i]) left_out.push_back(pending[i].hash);
  }
  return left_out;
}

std::optional<std::pair<std::vector<std::uint8_t>, std::uint32_t>> Document::without_overwritten(
    std::span<const std::uint8_t> bytes) {
  // Checks against this document's current state, so it reflects overwrites applied so far.
  return detail::without_overwritten(impl_->state, bytes);
}

void Document::set_change_sink(std::unique_ptr<ChangeSink> sink) {
  impl_->sink = std::move(sink);
  // With a history-keeping sink, the bytes of every change held are dropped, and bytes_of asks the
  // sink for them from then on.
  if (impl_->sink && impl_->sink->keeps_history()) {
    for (auto& c : impl_->changes) std::vector<std::uint8_t>().swap(c.bytes);
  }
}

}  // namespace kavra_ui::doc
