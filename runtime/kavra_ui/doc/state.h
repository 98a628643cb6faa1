#pragma once
// The materialised state of a document: every object as it stands after the applied
// operations, so reads never look at history. Each applied operation can be undone
// until the batch it belongs to settles (a transaction, or one merged change).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "kavra_ui/doc/document.h"
#include "kavra_ui/doc/ops.h"

namespace kavra_ui::doc::detail {

class Writer;
class Reader;

struct Entry {
  OpId id;
  Value value;
};

// One key of a map with its concurrent values. The winner sits inline because nearly
// every key has exactly one value and plain reads only want it.
struct Slot {
  std::string key;
  Entry winner;               // the greatest operation id
  std::vector<Entry> others;  // the other concurrent values, ascending; usually none

  Slot(std::string k, std::vector<Entry>&& entries) : key(std::move(k)) { assign(std::move(entries)); }
  Slot(std::string k, Entry&& single) : key(std::move(k)), winner(std::move(single)) {}
  // Every value, ascending by operation id.
  std::vector<Entry> all() const {
    std::vector<Entry> out(others);
    out.push_back(winner);
    return out;
  }
  // Takes a non-empty list, ascending by operation id.
  void assign(std::vector<Entry>&& entries) {
    winner = std::move(entries.back());
    entries.pop_back();
    if (entries.empty()) {
      std::vector<Entry>().swap(others);  // no heap block for the common single value
    } else {
      others = std::move(entries);
    }
  }
  template <typename F>
  void each(F&& f) const {
    for (const auto& e : others) f(e);
    f(winner);
  }
};

// The slots of a map, sorted by key, in runs of a bounded length: a new key in a map of many
// thousands (the places of a long-used document) moves the slots of one run, not all of them.
// The first run sits inline, so a small map holds one vector as before.
class Slots {
 public:
  static constexpr std::size_t kRun = 128;

  class const_iterator {
   public:
    using value_type = Slot;
    using difference_type = std::ptrdiff_t;
    const_iterator() = default;
    const_iterator(const Slots* slots, std::size_t run) : slots_(slots), run_(run) {}
    const Slot& operator*() const { return slots_->run(run_)[at_]; }
    const Slot* operator->() const { return &**this; }
    const_iterator& operator++() {
      if (++at_ == slots_->run(run_).size()) {
        ++run_;
        at_ = 0;
      }
      return *this;
    }
    const_iterator operator++(int) {
      auto was = *this;
      ++*this;
      return was;
    }
    bool operator==(const const_iterator& o) const { return run_ == o.run_ && at_ == o.at_; }

   private:
    const Slots* slots_ = nullptr;
    std::size_t run_ = 0;
    std::size_t at_ = 0;
  };

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, runs()}; }

  const Slot* find(std::string_view key) const;
  Slot* find(std::string_view key) { return const_cast<Slot*>(std::as_const(*this).find(key)); }
  // Adds a slot whose key is absent.
  void insert(Slot&& slot);
  void erase(std::string_view key);
  // For a map read in key order: room for `count` slots, then each after the last.
  void reserve(std::size_t count) { head_.reserve(std::min(count, kRun)); }
  // Makes the slot in place from Slot's arguments.
  template <typename... Args>
  void append(Args&&... args) {
    ++size_;
    if (!head_.empty() && run(runs() - 1).size() == kRun) tail_.emplace_back().reserve(kRun);
    (tail_.empty() ? head_ : tail_.back()).emplace_back(std::forward<Args>(args)...);
  }
  const Slot* last() const { return empty() ? nullptr : &run(runs() - 1).back(); }

 private:
  struct Place {
    std::size_t run;
    std::size_t at;  // the position in the run
  };
  std::size_t runs() const { return head_.empty() ? 0 : 1 + tail_.size(); }
  const std::vector<Slot>& run(std::size_t i) const { return i == 0 ? head_ : tail_[i - 1]; }
  std::vector<Slot>& run(std::size_t i) { return i == 0 ? head_ : tail_[i - 1]; }
  // The run a key is in or goes into (runs() is 0 for an empty map), and where in it.
  Place locate(std::string_view key) const;

  std::vector<Slot> head_;
  std::vector<std::vector<Slot>> tail_;  // none are empty
  std::size_t size_ = 0;
};

struct MapData {
  Slots slots;
};

// A sequence in its one order on every replica: each element follows the element it was
// inserted after, and among elements inserted after the same one the greater id comes
// first. Deleted elements stay as tombstones.
template <typename Payload>
struct Seq {
  struct Elem {
    OpId id;
    Payload payload;
    bool visible = true;
  };
  std::vector<Elem> elems;
  std::vector<std::uint32_t> visible;  // positions of the visible elements, ascending
  std::size_t hint = 0;                // where the last lookup ended: edits cluster
};

struct ListData {
  Seq<Object> seq;
};

// A text read from a snapshot keeps its elements in the snapshot's compact form until an
// edit needs them: most texts are written once and only ever read.
struct TextData {
  Seq<char32_t> seq;    // empty while `packed` holds the elements
  std::string content;  // the visible code points as UTF-8
  std::string packed;   // runs of elements (see state_snapshot.cpp), or empty; short
                        // ones fit the string's inline room
  bool dirty = false;
};

struct ObjectState {
  OpId id;
  ObjKind kind;
  std::uint32_t parent;  // the object it was made in; the root names itself
  std::variant<MapData, ListData, TextData> data;
};

// One edit of an object's own content, as readers that follow changes see it.
struct Touch {
  std::uint64_t version;
  std::uint32_t obj;
  std::string key;  // the key of a map edit; empty for list and text edits
};

// Edits remembered for readers that catch up; one that falls further behind reads afresh.
inline constexpr std::size_t kRetainedTouches = 1u << 16;

// Transaction buffers up to this many records are kept for reuse.
inline constexpr std::size_t kRetainedRecords = 4096;

class State {
 public:
  State();

  std::uint32_t intern_actor(std::span<const std::uint8_t> bytes);
  const ActorId& actor(std::uint32_t index) const { return actors_[index]; }
  std::size_t actor_count() const { return actors_.size(); }
  // The one order of operation ids: counter first, then actor bytes.
  bool less(OpId a, OpId b) const;

  std::uint64_t max_op() const { return max_op_; }
  // Grows with every edit and every undone one; no two states share a version.
  std::uint64_t version() const { return version_; }
  // The edits after `version` in order, or nothing when they are no longer all known.
  [[nodiscard]] std::optional<std::span<const Touch>> touches_since(std::uint64_t version) const;

  // Every read passes here, so these stay inline.
  [[nodiscard]] Result<const ObjectState*> object(ObjId id) const {
    if (id.index >= objects_.size()) return std::unexpected(missing_object());
    return &objects_[id.index];
  }
  [[nodiscard]] Result<const MapData*> map(ObjId id) const { return data<MapData>(id, "map"); }
  [[nodiscard]] Result<const ListData*> list(ObjId id) const { return data<ListData>(id, "list"); }
  [[nodiscard]] Result<const TextData*> text(ObjId id) const { return data<TextData>(id, "text"); }
  static const Slot* find_slot(const MapData& map, std::string_view key);
  // The text's elements, unpacked first when a snapshot left them packed.
  [[nodiscard]] Result<const TextData*> text_elements(ObjId id);

  // Applies `op`, whose (first) id is `id`, to the object at `target`, recording how to
  // undo it. The op must refer to elements that exist; an op that does not is refused
  // and changes nothing.
  [[nodiscard]] Result<void> apply(const Op& op, OpId id, std::uint32_t target);
  // Applies an op of a change from elsewhere to the object it names. An object that a
  // snapshot left out as unreachable can still be edited by a replica that had not yet seen
  // it go: such an op changes nothing a read can reach and is passed over, and so are the
  // ops on what it makes.
  [[nodiscard]] Result<void> apply_named(const Op& op, OpId id);
  // The object that the operation id names, for ops coming from other replicas.
  [[nodiscard]] Result<std::uint32_t> resolve(OpId obj) const;
  std::uint32_t parent(std::uint32_t obj) const { return objects_[obj].parent; }

  // Undoes every op applied since the last settle.
  void undo();
  // Forgets the undo records: the ops applied so far stay for good.
  void settle();
  // Brings the content of edited texts up to date; every write path ends with it.
  void refresh_texts();

  // The actors and the objects a read can reach, for a snapshot taken between batches;
  // answers the ids of the objects left out, for `write_gone`. `decode` reads them back into
  // a fresh state, or nothing when the bytes do not hold one. Objects are named only by the
  // op that made them, so one that no read reaches never becomes reachable again.
  [[nodiscard]] std::vector<OpId> encode(Writer& w) const;
  [[nodiscard]] static std::optional<State> decode(Reader& r);
  // The ids of the objects left out, which snapshots of earlier builds do not list (they
  // hold every object); `read_gone` is false when the bytes do not hold such a list.
  static void write_gone(Writer& w, const std::vector<OpId>& gone);
  [[nodiscard]] bool read_gone(Reader& r);

 private:
  template <typename Data>
  [[nodiscard]] Result<const Data*> data(ObjId id, const char* kind) const {
    if (id.index >= objects_.size()) return std::unexpected(missing_object());
    if (const auto* d = std::get_if<Data>(&objects_[id.index].data)) return d;
    return std::unexpected(wrong_kind(kind));
  }
  static Error missing_object();
  static Error wrong_kind(const char* expected);

  struct UndoSlot {
    std::uint32_t obj;
    std::string key;
    std::vector<Entry> old;  // empty: the key was absent
  };
  struct UndoCreate {};
  struct UndoInsert {
    std::uint32_t obj;
    std::uint32_t pos;
    std::uint32_t count;
  };
  struct UndoHide {
    std::uint32_t obj;
    std::uint32_t pos;
  };
  struct UndoPassOver {
    OpId id;
  };
  using Undo = std::variant<UndoSlot, UndoCreate, UndoInsert, UndoHide, UndoPassOver>;

  [[nodiscard]] Result<void> apply_map(const Op& op, OpId id, std::uint32_t target);
  [[nodiscard]] Result<void> apply_insert(const Op& op, OpId id, std::uint32_t target);
  [[nodiscard]] Result<void> apply_delete_elem(const Op& op, std::uint32_t target);
  std::uint32_t create_object(OpId id, ObjKind kind, std::uint32_t parent);
  void mark_text(std::uint32_t obj);
  // Turns packed elements into the sequence; edits and undo records work on that.
  static void unpack(TextData& text);
  void clear_undo();
  void touch(std::uint32_t obj, std::string_view key = {});

  std::vector<ActorId> actors_;
  std::unordered_map<std::string, std::uint32_t> actor_index_;  // by the actor's bytes
  std::vector<ObjectState> objects_;
  // Objects by the id of the operation that made them: those a snapshot brought in one sorted
  // list (built at once, far cheaper than a map entry each), those made since in a map.
  std::vector<std::pair<OpId, std::uint32_t>> read_ids_;
  std::unordered_map<OpId, std::uint32_t, OpIdHash> by_id_;
  [[nodiscard]] std::optional<std::uint32_t> find_object(OpId id) const;
  // Ids of the objects that snapshots left out, in `id_before` order. They are kept so that a
  // late edit of one passes over while an op naming an object that never was is refused.
  std::vector<OpId> gone_;
  [[nodiscard]] bool is_gone(OpId id) const;
  [[nodiscard]] bool made_before(OpId id) const { return find_object(id) || is_gone(id); }
  std::uint64_t max_op_ = 0;
  std::uint64_t settled_max_op_ = 0;
  std::vector<Undo> undo_;
  std::vector<std::uint32_t> edited_texts_;
  std::uint64_t first_version_;
  std::uint64_t version_;
  std::vector<Touch> touches_;  // the latest edits, ascending by version
};

Error error(ErrorCode code, std::string message);

}  // namespace kavra_ui::doc::detail
