#pragma once
// A change: the operations of one transaction with its actor, sequence number, first
// operation counter, time and dependencies, in one canonical binary encoding whose
// SHA-256 is the change's hash.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "kavra_ui/doc/change_hash.h"
#include "kavra_ui/doc/document.h"
#include "kavra_ui/doc/ops.h"
#include "kavra_ui/doc/state.h"

namespace kavra_ui::doc::detail {

struct Change {
  ChangeHash hash{};
  std::vector<std::uint8_t> bytes;
  std::uint32_t actor = 0;  // index into the document's actor table
  std::uint64_t seq = 0;
  std::uint64_t start_op = 0;
  std::int64_t time = 0;
  std::vector<ChangeHash> deps;  // sorted
  std::vector<Op> ops;
  std::uint32_t detached = 0;  // detached strings the bytes still hold
  std::size_t core_size = 0;   // the leading bytes the hash covers
};

// Strings of at least this many bytes are detached (see Op).
inline constexpr std::size_t kDetachFrom = 1024;

// Fills `bytes` and `hash` of a change made of `ops` from its other fields; actor
// indices are those of `state`.
void encode_change(const State& state, const std::vector<Op>& ops, Change& change);
// Reads a change, adding the actors it names to the state's actor table.
[[nodiscard]] Result<Change> decode_change(State& state, std::span<const std::uint8_t> bytes);
// The bytes of an applied change without the detached strings that `state` no longer holds
// (a later change overwrote them), with how many it keeps; nothing when none can go.
[[nodiscard]] std::optional<std::pair<std::vector<std::uint8_t>, std::uint32_t>> without_overwritten(
    State& state, std::span<const std::uint8_t> bytes);

}  // namespace kavra_ui::doc::detail
