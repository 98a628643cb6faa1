#pragma once
// Operations as the document applies them. Inside one document an actor is an index
// into its actor table; the encoded form of a change carries the actors' bytes.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "kavra_ui/doc/document.h"

namespace kavra_ui::doc::detail {

// Counter 0 never names an operation: it stands for the root map, and for the head of a
// sequence when it is the reference of an insertion.
struct OpId {
  std::uint64_t counter = 0;
  std::uint32_t actor = 0;
  friend bool operator==(OpId, OpId) = default;
};

// An order of ids by counter, then actor index: for lookups inside one document.
inline bool id_before(OpId a, OpId b) { return a.counter != b.counter ? a.counter < b.counter : a.actor < b.actor; }

struct OpIdHash {
  std::size_t operator()(OpId id) const noexcept {
    return std::hash<std::uint64_t>{}(id.counter * 0x9E3779B97F4A7C15ULL ^ id.actor);
  }
};

enum class OpAction : std::uint8_t {
  Put = 1,         // a scalar under a key of a map
  Make = 2,        // a new object under a key of a map
  Delete = 3,      // removes a key of a map
  InsertMake = 4,  // a new object after an element of a list
  InsertText = 5,  // code points after an element of a text, one element (and id) each
  DeleteElem = 6,  // hides an element of a list or text
};

struct Op {
  OpAction action = OpAction::Put;
  OpId obj;
  std::string key;              // Put, Make, Delete
  std::vector<OpId> pred;       // Put, Make, Delete: the values this one overwrites
  OpId elem;                    // InsertMake, InsertText: insert after; DeleteElem: the target
  Scalar value;                 // Put
  ObjKind kind = ObjKind::Map;  // Make, InsertMake
  std::u32string chars;         // InsertText
  // Put of a long string: the change's hash covers the string's own hash, not the string, so
  // that a stored change can drop the string once a later change overwrote it.
  bool detached = false;
  bool elided = false;  // a detached string that was dropped: `value` is empty

  // Operation ids the op takes: one, or one per inserted code point.
  std::uint64_t width() const { return action == OpAction::InsertText ? chars.size() : 1; }
};

}  // namespace kavra_ui::doc::detail
