/*
 * Keeps the materialised state that document reads come from: a table of objects indexed by ObjId,
 * where maps hold sorted slots of concurrent entries and lists and texts hold element sequences
 * with tombstones plus a sorted index of visible positions. Each operation enters through
 * apply_named or apply, which dispatch to the map, insert or delete handlers. Each handler logs an
 * undo record and a touch that raises the version. A batch ends either with settle, which keeps
 * it, or with undo, which replays its records newest first. Edited texts are marked dirty and get
 * their UTF-8 content rebuilt by refresh_texts.
 */
#include "kavra_ui/doc/state.h"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <optional>
#include <utility>

#include "kavra_ui/doc/utf8.h"

namespace kavra_ui::doc::detail {

Error error(ErrorCode code, std::string message) { return Error{code, std::move(message)}; }

namespace {

// The "not found" answer of find_elem; as the largest size_t it can never be a real position.
constexpr std::size_t npos = static_cast<std::size_t>(-1);

// Copies whichever alternative the Scalar holds into the same alternative of Value, which adds
// only Object.
Value to_value(const Scalar& s) {
  return std::visit([](const auto& v) -> Value { return v; }, s);
}

// Comparator for lower_bound over slots kept sorted by key.
bool key_before(const Slot& s, std::string_view k) { return s.key < k; }

// The position of the element with this id, searching out from the last hit.
template <typename P>
std::size_t find_elem(Seq<P>& seq, OpId id) {
  // Searches linearly from seq.hint, the last hit, first forward and then backward, and stores the
  // new hit, so runs of edits on neighbouring elements such as typing find their element at once.
  const std::size_t n = seq.elems.size();
  if (n == 0) return npos;
  // The hint may lie past the end after an erase; for example, with n=10 and hint=12 the search
  // starts at 9.
  const std::size_t start = std::min(seq.hint, n - 1);
  for (std::size_t i = start; i < n; ++i) {
    if (seq.elems[i].id == id) return seq.hint = i;
  }
  // `i-- > 0` visits start-1 down to 0, so the element at start is not checked twice.
  for (std::size_t i = start; i-- > 0;) {
    if (seq.elems[i].id == id) return seq.hint = i;
  }
  return npos;
}

// seq.visible lists the positions in elems of visible elements, in ascending order. Inserting n
// new, visible elements at pos shifts every listed position at or past pos up by n and then adds
// pos..pos+n-1. For example, {0,2,5} with pos=2 and n=2 becomes {0,4,7} and then {0,2,3,4,7}.
template <typename P>
void insert_elems(Seq<P>& seq, std::size_t pos, std::vector<typename Seq<P>::Elem>& run) {
  const auto n = static_cast<std::uint32_t>(run.size());
  auto it = std::lower_bound(seq.visible.begin(), seq.visible.end(), pos);
  for (auto j = it; j != seq.visible.end(); ++j) *j += n;
  std::vector<std::uint32_t> added(n);
  for (std::uint32_t k = 0; k < n; ++k) added[k] = static_cast<std::uint32_t>(pos) + k;
  seq.visible.insert(it, added.begin(), added.end());
  seq.elems.insert(seq.elems.begin() + static_cast<std::ptrdiff_t>(pos), std::make_move_iterator(run.begin()),
                   std::make_move_iterator(run.end()));
  // Pointing the hint at the last new element makes the next insertion after it, as in typing, a
  // first-probe hit.
  seq.hint = pos + n - 1;
}

// Reverses insert_elems for undo: drops the visible entries in [pos, pos+count), shifts later ones
// down by count and erases the elements. Applied to {0,2,3,4,7} with pos=2 and count=2, it gives
// back {0,2,5}.
template <typename P>
void erase_elems(Seq<P>& seq, std::uint32_t pos, std::uint32_t count) {
  auto lo = std::lower_bound(seq.visible.begin(), seq.visible.end(), pos);
  auto hi = std::lower_bound(lo, seq.visible.end(), pos + count);
  for (auto j = hi; j != seq.visible.end(); ++j) *j -= count;
  seq.visible.erase(lo, hi);
  seq.elems.erase(seq.elems.begin() + pos, seq.elems.begin() + pos + count);
  seq.hint = pos;
}

// Keeps seq.visible sorted. Hiding requires pos to be listed and showing requires it to be absent,
// which is why callers check the element's visible flag or undo only a hide this state made.
template <typename P>
void set_visible(Seq<P>& seq, std::uint32_t pos, bool visible) {
  seq.elems[pos].visible = visible;
  auto it = std::lower_bound(seq.visible.begin(), seq.visible.end(), pos);
  if (visible) {
    seq.visible.insert(it, pos);
  } else {
    seq.visible.erase(it);
  }
}

}  // namespace

namespace {

// Each state counts its versions from a start of its own, so that a version read from one
// document never passes for one of another.
std::uint64_t fresh_first_version() {
  // One counter for all states in the process, atomic so that states built on different threads
  // still get distinct starts.
  static std::atomic<std::uint64_t> states{0};
  // Each state gets its own block of 2^40 versions: the first starts at 1<<40 and the second at
  // 2<<40.
  return (states.fetch_add(1, std::memory_order_relaxed) + 1) << 40;
}

}  // namespace

// The version starts at the first version, so a version read before any write is still accepted by
// touches_since.
State::State() : first_version_(fresh_first_version()), version_(first_version_) {
  actors_.emplace_back();  // index 0 stays unused so that OpId{0, 0} is the root
  // The root map is object index 0 with the all-zero op id, registered in by_id_ like every
  // created object.
  objects_.push_back(ObjectState{OpId{}, ObjKind::Map, 0, MapData{}});
  by_id_.emplace(OpId{}, 0);
}

// Gives each distinct actor byte string a small index, the next free one on first sight; the same
// bytes always map to the same index. Since index 0 is reserved, the first actor gets 1.
std::uint32_t State::intern_actor(std::span<const std::uint8_t> bytes) {
  auto [it, added] =
      actor_index_.try_emplace(std::string(bytes.begin(), bytes.end()), static_cast<std::uint32_t>(actors_.size()));
  if (added) actors_.emplace_back(bytes.begin(), bytes.end());
  return it->second;
}

bool State::less(OpId a, OpId b) const {
  if (a.counter != b.counter) return a.counter < b.counter;
  // Ties are broken by actor bytes, not indices, because indices depend on the order actors
  // arrived in, while the byte order is the same on every replica.
  return actors_[a.actor] < actors_[b.actor];
}

// Slots live in runs: run 0 is head_ and run i is tail_[i-1], each sorted, with the runs in key
// order. Answers the run and the position where the key is or would go, by binary search over each
// run's last key and then inside the run.
Slots::Place Slots::locate(std::string_view key) const {
  const std::size_t n = runs();
  if (n == 0) return {0, 0};
  // The first run whose last key is not below the key; past every run, the last one's end.
  std::size_t lo = 0;
  std::size_t hi = n;
  while (lo < hi) {
    const std::size_t mid = (lo + hi) / 2;
    if (run(mid).back().key < key) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  // A key above every key goes at the end of the last run.
  if (lo == n) return {n - 1, run(n - 1).size()};
  const auto& slots = run(lo);
  return {lo, static_cast<std::size_t>(std::lower_bound(slots.begin(), slots.end(), key, key_before) - slots.begin())};
}

const Slot* Slots::find(std::string_view key) const {
  // Most maps hold a handful of keys: comparing lengths first beats a binary search.
  if (size_ <= 8 && tail_.empty()) {
    for (const auto& slot : head_) {
      if (slot.key.size() != key.size()) continue;
      const char* a = slot.key.data();
      std::size_t i = 0;
      while (i < key.size() && a[i] == key[i]) ++i;
      if (i == key.size()) return &slot;
    }
    return nullptr;
  }
  const auto place = locate(key);
  const auto& slots = run(place.run);
  if (place.at == slots.size() || slots[place.at].key != key) return nullptr;
  return &slots[place.at];
}

// Callers insert only keys they did not find. An empty head_ means an empty map, because erase
// refills head_ from tail_.
void Slots::insert(Slot&& slot) {
  ++size_;
  if (head_.empty()) {
    head_.push_back(std::move(slot));
    return;
  }
  const auto place = locate(slot.key);
  auto& slots = run(place.run);
  slots.insert(slots.begin() + static_cast<std::ptrdiff_t>(place.at), std::move(slot));
  if (slots.size() < 2 * kRun) return;
  // A full run splits in two halves.
  std::vector<Slot> upper;
  upper.reserve(2 * kRun);
  std::move(slots.begin() + kRun, slots.end(), std::back_inserter(upper));
  slots.erase(slots.begin() + kRun, slots.end());
  // The lower half stays as run place.run and the upper half becomes the run right after it,
  // keeping runs in key order.
  tail_.insert(tail_.begin() + static_cast<std::ptrdiff_t>(place.run), std::move(upper));
}

// Erasing an absent key does nothing. An emptied run is dropped; an emptied head_ takes the first
// tail run, so head_ is empty only when the map is.
void Slots::erase(std::string_view key) {
  const auto place = locate(key);
  auto& slots = run(place.run);
  if (place.at == slots.size() || slots[place.at].key != key) return;
  --size_;
  slots.erase(slots.begin() + static_cast<std::ptrdiff_t>(place.at));
  if (!slots.empty()) return;
  if (place.run > 0) {
    tail_.erase(tail_.begin() + static_cast<std::ptrdiff_t>(place.run - 1));
  } else if (!tail_.empty()) {
    head_ = std::move(tail_.front());
    tail_.erase(tail_.begin());
  }
}

const Slot* State::find_slot(const MapData& map, std::string_view key) { return map.slots.find(key); }

Error State::missing_object() { return error(ErrorCode::NoSuchObject, "no such object"); }
Error State::wrong_kind(const char* expected) {
  return error(ErrorCode::WrongObjectKind, std::string("not a ") + expected);
}

// Looks in the by_id_ hash map first, then in read_ids_, which is sorted by id_before and
// binary-searched.
std::optional<std::uint32_t> State::find_object(OpId id) const {
  if (auto it = by_id_.find(id); it != by_id_.end()) return it->second;
  auto it = std::ranges::lower_bound(read_ids_, id, id_before, &std::pair<OpId, std::uint32_t>::first);
  if (it != read_ids_.end() && it->first == id) return it->second;
  return std::nullopt;
}

bool State::is_gone(OpId id) const { return std::ranges::binary_search(gone_, id, id_before); }

// An operation on an object missing from the state is refused unless the object's id is in gone_.
// Then the operation is passed over, but an object it makes joins gone_ so that later operations
// on it are passed over too. max_op_ still advances past its ids.
Result<void> State::apply_named(const Op& op, OpId id) {
  if (const auto target = find_object(op.obj)) return apply(op, id, *target);
  if (!is_gone(op.obj)) return std::unexpected(error(ErrorCode::BadBytes, "change refers to an unknown object"));
  if (op.action == OpAction::Make || op.action == OpAction::InsertMake) {
    if (made_before(id)) return std::unexpected(error(ErrorCode::BadBytes, "object created twice"));
    gone_.insert(std::ranges::upper_bound(gone_, id, id_before), id);
    undo_.emplace_back(UndoPassOver{id});
  }
  // An operation takes ids counter..counter+width-1; an InsertText of 3 code points at counter 10
  // raises max_op_ to 12.
  max_op_ = std::max(max_op_, id.counter + op.width() - 1);
  return {};
}

Result<std::uint32_t> State::resolve(OpId obj) const {
  const auto found = find_object(obj);
  if (!found) return std::unexpected(error(ErrorCode::BadBytes, "change refers to an unknown object"));
  return *found;
}

Result<void> State::apply(const Op& op, OpId id, std::uint32_t target) {
  Result<void> done;
  switch (op.action) {
    case OpAction::Put:
    case OpAction::Make:
    case OpAction::Delete: done = apply_map(op, id, target); break;
    case OpAction::InsertMake:
    case OpAction::InsertText: done = apply_insert(op, id, target); break;
    case OpAction::DeleteElem: done = apply_delete_elem(op, target); break;
  }
  // Only an operation that applied raises max_op_.
  if (done) max_op_ = std::max(max_op_, id.counter + op.width() - 1);
  return done;
}

// The new index is the old table size. UndoCreate needs no data: undo runs newest first, so the
// object it removes is always the last one.
std::uint32_t State::create_object(OpId id, ObjKind kind, std::uint32_t parent) {
  const auto index = static_cast<std::uint32_t>(objects_.size());
  switch (kind) {
    case ObjKind::Map: objects_.push_back(ObjectState{id, kind, parent, MapData{}}); break;
    case ObjKind::List: objects_.push_back(ObjectState{id, kind, parent, ListData{}}); break;
    case ObjKind::Text: objects_.push_back(ObjectState{id, kind, parent, TextData{}}); break;
  }
  by_id_.emplace(id, index);
  undo_.emplace_back(UndoCreate{});
  return index;
}

// next starts as the slot's entries minus those the operation names in pred, and Put or Make adds
// its own entry. Delete adds nothing, so concurrent entries it did not name survive. For example,
// entries (3,A) and (3,B) with a Put (4,A) whose pred is [(3,A)] leave (3,B),(4,A), and get shows
// (4,A).
Result<void> State::apply_map(const Op& op, OpId id, std::uint32_t target) {
  if (!std::holds_alternative<MapData>(objects_[target].data)) {
    return std::unexpected(error(ErrorCode::WrongObjectKind, "not a map"));
  }
  // These checks come before create_object, so a refused Make leaves no object behind.
  if (op.action == OpAction::Make && made_before(id)) {
    return std::unexpected(error(ErrorCode::BadBytes, "object created twice"));
  }
  std::optional<Value> value;
  if (op.action == OpAction::Put) value = to_value(op.value);
  if (op.action == OpAction::Make) value = Object{op.kind, ObjId{create_object(id, op.kind, target)}};

  auto& slots = std::get<MapData>(objects_[target].data).slots;
  Slot* const it = slots.find(op.key);
  const bool found = it != nullptr;
  std::vector<Entry> next;
  if (found) {
    next.reserve(it->others.size() + 2);
    it->each([&](const Entry& e) {
      if (std::ranges::find(op.pred, e.id) == op.pred.end()) next.push_back(e);
    });
  }
  if (value) {
    // Inserting before the first entry that sorts after the new id keeps entries ascending, with
    // the winner last.
    auto at = std::ranges::find_if(next, [&](const Entry& e) { return less(id, e.id); });
    next.insert(at, Entry{id, std::move(*value)});
  }
  // The whole entry list is saved before the change; an empty list means the key was absent.
  undo_.emplace_back(UndoSlot{target, op.key, found ? it->all() : std::vector<Entry>{}});
  touch(target, op.key);
  if (next.empty()) {
    if (found) slots.erase(op.key);
  } else if (found) {
    it->assign(std::move(next));
  } else {
    slots.insert(Slot{op.key, std::move(next)});
  }
  return {};
}

Result<void> State::apply_insert(const Op& op, OpId id, std::uint32_t target) {
  auto insert = [&](auto& seq, auto&& payload_at) -> Result<void> {
    std::size_t pos = 0;
    // Counter 0 as reference means the head of the sequence, so pos stays 0.
    if (op.elem.counter != 0) {
      const std::size_t ref = find_elem(seq, op.elem);
      if (ref == npos) {
        return std::unexpected(error(ErrorCode::BadBytes, "insertion after an unknown element"));
      }
      pos = ref + 1;
    }
    while (pos < seq.elems.size() && less(id, seq.elems[pos].id)) ++pos;
    std::vector<typename std::remove_reference_t<decltype(seq)>::Elem> run;
    run.reserve(op.width());
    for (std::uint64_t k = 0; k < op.width(); ++k) {
      // Each code point takes the next counter of the operation's id, and each new element starts
      // visible.
      run.push_back({OpId{id.counter + k, id.actor}, payload_at(k), true});
    }
    const auto count = static_cast<std::uint32_t>(run.size());
    insert_elems(seq, pos, run);
    undo_.emplace_back(UndoInsert{target, static_cast<std::uint32_t>(pos), count});
    touch(target);
    return {};
  };
  if (op.action == OpAction::InsertText) {
    auto* text = std::get_if<TextData>(&objects_[target].data);
    if (text == nullptr) return std::unexpected(error(ErrorCode::WrongObjectKind, "not a text"));
    if (op.chars.empty()) return {};
    unpack(*text);
    auto done = insert(text->seq, [&](std::uint64_t k) { return op.chars[k]; });
    // Marks the text once so its content is rebuilt later.
    if (done) mark_text(target);
    return done;
  }
  if (!std::holds_alternative<ListData>(objects_[target].data)) {
    return std::unexpected(error(ErrorCode::WrongObjectKind, "not a list"));
  }
  if (made_before(id)) return std::unexpected(error(ErrorCode::BadBytes, "object created twice"));
  // Find the place first: a refused insertion must not leave a new object behind.
  {
    auto& seq = std::get<ListData>(objects_[target].data).seq;
    if (op.elem.counter != 0 && find_elem(seq, op.elem) == npos) {
      return std::unexpected(error(ErrorCode::BadBytes, "insertion after an unknown element"));
    }
  }
  // The object is created only after the reference was found, and every element of the run holds
  // it.
  const Object made{op.kind, ObjId{create_object(id, op.kind, target)}};
  return insert(std::get<ListData>(objects_[target].data).seq, [&](std::uint64_t) { return made; });
}

// A deleted element stays as a hidden tombstone, so later insertions after it still find their
// reference.
Result<void> State::apply_delete_elem(const Op& op, std::uint32_t target) {
  auto hide = [&](auto& seq) -> Result<void> {
    const std::size_t pos = find_elem(seq, op.elem);
    if (pos == npos) return std::unexpected(error(ErrorCode::BadBytes, "deletion of an unknown element"));
    // A second delete of a hidden element, as from concurrent deletes, succeeds with no undo
    // record and no touch.
    if (!seq.elems[pos].visible) return {};
    set_visible(seq, static_cast<std::uint32_t>(pos), false);
    undo_.emplace_back(UndoHide{target, static_cast<std::uint32_t>(pos)});
    touch(target);
    return {};
  };
  auto& data = objects_[target].data;
  if (auto* list = std::get_if<ListData>(&data)) return hide(list->seq);
  if (auto* text = std::get_if<TextData>(&data)) {
    unpack(*text);
    auto done = hide(text->seq);
    mark_text(target);
    return done;
  }
  return std::unexpected(error(ErrorCode::WrongObjectKind, "not a list or text"));
}

// The dirty flag keeps each text in edited_texts_ at most once until refresh_texts clears it.
void State::mark_text(std::uint32_t obj) {
  auto& text = std::get<TextData>(objects_[obj].data);
  if (!text.dirty) {
    text.dirty = true;
    edited_texts_.push_back(obj);
  }
}

// Records are replayed newest first, so each one meets the state its own operation left.
// Afterwards max_op_ falls back to its settled value and edited texts are rebuilt.
void State::undo() {
  for (auto it = undo_.rbegin(); it != undo_.rend(); ++it) {
    std::visit(
        [&](auto& u) {
          using U = std::decay_t<decltype(u)>;
          if constexpr (std::is_same_v<U, UndoSlot>) {
            touch(u.obj, u.key);
            auto& slots = std::get<MapData>(objects_[u.obj].data).slots;
            Slot* const pos = slots.find(u.key);
            if (u.old.empty()) {
              if (pos != nullptr) slots.erase(u.key);
            } else if (pos != nullptr) {
              pos->assign(std::move(u.old));
            } else {
              slots.insert(Slot{std::move(u.key), std::move(u.old)});
            }
          } else if constexpr (std::is_same_v<U, UndoCreate>) {
            by_id_.erase(objects_.back().id);
            objects_.pop_back();
          } else if constexpr (std::is_same_v<U, UndoPassOver>) {
            // gone_ is sorted, so lower_bound lands on the id that UndoPassOver added.
            gone_.erase(std::ranges::lower_bound(gone_, u.id, id_before));
          } else if constexpr (std::is_same_v<U, UndoInsert>) {
            touch(u.obj);
            auto& data = objects_[u.obj].data;
            if (auto* list = std::get_if<ListData>(&data)) {
              erase_elems(list->seq, u.pos, u.count);
            } else {
              erase_elems(std::get<TextData>(data).seq, u.pos, u.count);
              mark_text(u.obj);
            }
          } else {
            // The remaining record kind is UndoHide: the element is shown again.
            touch(u.obj);
            auto& data = objects_[u.obj].data;
            if (auto* list = std::get_if<ListData>(&data)) {
              set_visible(list->seq, u.pos, true);
            } else {
              set_visible(std::get<TextData>(data).seq, u.pos, true);
              mark_text(u.obj);
            }
          }
        },
        *it);
  }
  clear_undo();
  max_op_ = settled_max_op_;
  refresh_texts();
}

// Each touch raises version_ by exactly one, so while none are trimmed the last version_ - v
// touches are those since version v.
void State::touch(std::uint32_t obj, std::string_view key) {
  // Half the log goes at once, so trimming costs little per edit.
  if (touches_.size() >= kRetainedTouches) {
    touches_.erase(touches_.begin(), touches_.begin() + static_cast<std::ptrdiff_t>(kRetainedTouches / 2));
  }
  touches_.push_back(Touch{++version_, obj, std::string(key)});
}

// Answers nothing for versions outside this state's range or for versions whose later touches were
// trimmed. For example, with version_=100 and version=97, the answer is the last 3 touches,
// versions 98 to 100, provided the oldest kept touch is no later than 98.
std::optional<std::span<const Touch>> State::touches_since(std::uint64_t version) const {
  if (version < first_version_ || version > version_) return std::nullopt;
  if (version == version_) return std::span<const Touch>{};
  if (touches_.empty() || touches_.front().version > version + 1) return std::nullopt;
  const auto first = touches_.end() - static_cast<std::ptrdiff_t>(version_ - version);
  return std::span<const Touch>(first, touches_.end());
}

// Makes the batch permanent: undo can no longer reach it, and the current max_op_ becomes the
// value undo restores.
void State::settle() {
  clear_undo();
  settled_max_op_ = max_op_;
}

void State::clear_undo() {
  // Small logs keep their room for the next batch; a huge one gives its memory back.
  if (undo_.capacity() > kRetainedRecords) {
    std::vector<Undo>().swap(undo_);
  } else {
    undo_.clear();
  }
}

// Rebuilds each edited text in full, appending the UTF-8 of every visible code point in sequence
// order.
void State::refresh_texts() {
  for (const auto obj : edited_texts_) {
    // A text created in an undone batch is gone again.
    if (obj >= objects_.size()) continue;
    auto* text = std::get_if<TextData>(&objects_[obj].data);
    if (text == nullptr) continue;
    text->content.clear();
    for (const auto pos : text->seq.visible) append_utf8(text->content, text->seq.elems[pos].payload);
    text->dirty = false;
  }
  edited_texts_.clear();
}

}  // namespace kavra_ui::doc::detail
