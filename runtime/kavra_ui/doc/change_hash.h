#pragma once
// The hash that names a change: SHA-256 of its canonical encoding. Stores check the changes
// they load against it.

#include <cstdint>
#include <optional>
#include <span>

#include "kavra_ui/doc/document.h"

namespace kavra_ui::doc {

ChangeHash sha256(std::span<const std::uint8_t> bytes);

// The hash of encoded change bytes, when they read as a change.
[[nodiscard]] std::optional<ChangeHash> change_hash(std::span<const std::uint8_t> bytes);

}  // namespace kavra_ui::doc
