#pragma once
// The collaborative document: a tree of maps, lists and texts below a root map.
//
// Every write is an operation with an id (counter, actor) that names the values it
// overwrites, so concurrent writes to one key survive a merge side by side: `get_all`
// shows every one of them, `get` the one with the greatest operation id, the same on
// every replica. Lists and texts are sequences with tombstones; text positions and
// lengths count Unicode code points.
//
// Writes gather into a transaction that the first write opens; `commit` turns it into
// one change (hashed with SHA-256 over its canonical encoding) and `rollback` drops it.
// Reads are served from a materialised state that every applied operation keeps current.
//
// A document is used from one thread at a time. Failures are values; nothing here
// throws on bad input.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace kavra_ui::doc {

enum class ErrorCode {
  NoSuchObject,       // the id names no object of this document
  WrongObjectKind,    // e.g. a key read on a list
  IndexOutOfRange,    // a list or text position past the end
  InvalidUtf8,        // text given to a splice is not UTF-8
  BadBytes,           // bytes given to load are not a document or change
  MissingDependency,  // loaded changes depend on changes that are not there
  Storage,            // the attached change store refused a change
};

struct Error {
  ErrorCode code;
  std::string message;
};

template <typename T>
using Result = std::expected<T, Error>;

// Names an object of one document; ids are not meaningful across documents.
struct ObjId {
  std::uint32_t index = 0;
  friend bool operator==(ObjId, ObjId) = default;
};

inline constexpr ObjId ROOT{};

enum class ObjKind : std::uint8_t { Map, List, Text };

struct Object {
  ObjKind kind;
  ObjId id;
  friend bool operator==(Object, Object) = default;
};

using Scalar = std::variant<std::string, bool, double, std::int64_t, std::uint64_t>;
using Value = std::variant<Object, std::string, bool, double, std::int64_t, std::uint64_t>;

using ActorId = std::vector<std::uint8_t>;
using ChangeHash = std::array<std::uint8_t, 32>;

// One change handed to a change store, with how many long strings its bytes hold apart from
// what the hash covers (see `Document::without_overwritten`).
struct StoredChange {
  ChangeHash hash;
  std::span<const std::uint8_t> bytes;
  std::uint32_t detached = 0;
};

class Document;

// Receives every change that becomes part of the document once attached, before the
// document counts it as applied: a local commit as one change, a merge (or an applied
// change with the waiting changes it unblocks) as one batch. A batch is kept whole or not
// at all: when `store` fails, every change of it is undone and the failure returned.
class ChangeSink {
 public:
  virtual ~ChangeSink() = default;
  [[nodiscard]] virtual Result<void> store(std::span<const StoredChange> changes) = 0;
  // A store that keeps the history gives back the bytes of any change it holds, so the
  // document keeps only the hashes of stored changes. Attaching one hands it every change
  // applied so far (they came from it, as a snapshot or restored).
  virtual bool keeps_history() const { return false; }
  [[nodiscard]] virtual std::optional<std::vector<std::uint8_t>> load(const ChangeHash& hash) const {
    (void)hash;
    return std::nullopt;
  }
  // Called once as the document goes away (destroyed, or assigned over), with no transaction
  // open: what a store leaves for later (a snapshot) is done then.
  virtual void closing(Document& document) { (void)document; }
};

class Document {
 public:
  // An empty in-memory document with a fresh random actor id.
  Document();
  // An empty document with the given actor id (1 to 255 bytes).
  [[nodiscard]] static Result<Document> with_actor(ActorId actor);

  Document(Document&&) noexcept;
  Document& operator=(Document&&) noexcept;
  ~Document();

  // Reads. An absent key or an index past the end is an empty optional, not an error.
  [[nodiscard]] Result<std::optional<Value>> get(ObjId map, std::string_view key) const;
  [[nodiscard]] Result<std::optional<Value>> get_at(ObjId list, std::size_t index) const;
  // Every concurrent value under the key, ascending by operation id (the winner last).
  [[nodiscard]] Result<std::vector<Value>> get_all(ObjId map, std::string_view key) const;
  // The keys present, in byte order.
  [[nodiscard]] Result<std::vector<std::string>> keys(ObjId map) const;
  // Elements of a list, code points of a text.
  [[nodiscard]] Result<std::size_t> length(ObjId seq) const;
  [[nodiscard]] Result<std::string> text(ObjId text) const;

  // Writes; each one joins the open transaction or opens one.
  [[nodiscard]] Result<void> put(ObjId map, std::string_view key, Scalar value);
  [[nodiscard]] Result<ObjId> put_object(ObjId map, std::string_view key, ObjKind kind);
  [[nodiscard]] Result<ObjId> insert_object(ObjId list, std::size_t index, ObjKind kind);
  [[nodiscard]] Result<void> splice_text(ObjId text, std::size_t pos, std::size_t del, std::string_view insert);
  [[nodiscard]] Result<void> delete_key(ObjId map, std::string_view key);
  [[nodiscard]] Result<void> delete_at(ObjId list, std::size_t index);

  // Operations in the open transaction (0 when none is open).
  std::size_t pending_ops() const;
  // Makes the open transaction one change and returns its hash; nothing when no
  // transaction is open. When the change store fails, the transaction is dropped.
  [[nodiscard]] Result<std::optional<ChangeHash>> commit();
  // Drops the open transaction and every effect of its operations.
  void rollback();

  // Following changes without reading everything again. The version grows with every
  // change of what reads answer (a write, an applied change, a rollback); an unchanged
  // version reads the same, and no two documents share a version. `edited_since` names
  // each edit after a version: the object whose own keys, elements or text it changed,
  // with the key for a map (valid until the next write). It answers nothing for a version
  // of another document or one too far back to know every edit since.
  struct Edit {
    ObjId obj;
    std::string_view key;  // empty for list and text edits
  };
  std::uint64_t version() const;
  [[nodiscard]] std::optional<std::vector<Edit>> edited_since(std::uint64_t version) const;
  // The map or list an object was made in; nothing for the root and for unknown ids.
  [[nodiscard]] std::optional<ObjId> parent(ObjId obj) const;

  // Hashes of the changes no other change depends on, in byte order.
  std::vector<ChangeHash> heads() const;
  const ActorId& actor_id() const;

  // Applies the changes of `other` that this document lacks, in causal order; changes
  // whose dependencies are missing wait until they arrive. An open transaction here is
  // committed first; one open in `other` is not taken. The merge takes effect whole or
  // not at all: on any failure the document is left as the commit left it.
  [[nodiscard]] Result<void> merge(const Document& other);

  // Every applied change; `load` gives a document with a fresh actor id. Fails when the
  // store that keeps the history cannot give back a change (a damaged row of its file).
  [[nodiscard]] Result<std::vector<std::uint8_t>> save() const;
  [[nodiscard]] static Result<Document> load(std::span<const std::uint8_t> bytes);

  // The state as it stands, with the hashes of every applied change and the heads but not
  // their bytes: a store opens from it and the changes after it instead of replaying the
  // whole history, whose bytes it keeps (see ChangeSink). Taken with no transaction open
  // and nothing waiting. `from_snapshot` gives a document with a fresh actor id whose
  // history is read from the change sink attached to it.
  std::vector<std::uint8_t> snapshot() const;
  [[nodiscard]] static Result<Document> from_snapshot(std::span<const std::uint8_t> bytes);

  // Applies one encoded change as `merge` would (it may wait for its dependencies), with
  // the waiting changes it unblocks, whole or not at all.
  [[nodiscard]] Result<void> apply_change(std::span<const std::uint8_t> bytes);
  // Changes that wait for dependencies.
  std::size_t waiting_changes() const;

  // Restoring from a change store, one change at a time: the change is checked against the
  // hash it was stored under (the one time its bytes are hashed) and applied as
  // `apply_change` would, without passing it to the change sink. A change that does not
  // read, does not match its hash or does not apply is left out: false.
  bool restore(const StoredChange& change);
  // Applies the changes that still wait for dependencies that will not come (lost to a
  // damaged store) as far as their operations find what they refer to: a lost change costs
  // only the changes that build on what it made. Answers the hashes of those left out.
  std::vector<ChangeHash> apply_waiting();
  // The bytes of an applied change without the long strings it put that later changes have
  // overwritten here, for a store to keep in their place: the hash stays the same, and a
  // replica that lacks the change lacks the later ones too and gets them with it. Answers the
  // bytes with how many long strings they still hold; nothing when none can go.
  [[nodiscard]] std::optional<std::pair<std::vector<std::uint8_t>, std::uint32_t>> without_overwritten(
      std::span<const std::uint8_t> bytes);
  void set_change_sink(std::unique_ptr<ChangeSink> sink);

 private:
  struct Impl;
  explicit Document(std::unique_ptr<Impl> impl);
  // Lets the change sink finish before it goes.
  void close() noexcept;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kavra_ui::doc
