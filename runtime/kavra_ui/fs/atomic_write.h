#pragma once
// Publishing a file atomically: readers see the old content or the new, never a part.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <system_error>

namespace kavra_ui::fs {

// Creates the parent directory when needed, writes `bytes` to a temporary file beside
// `path`, flushes it to disk, renames it over `path` and flushes the directory. On failure
// the temporary file is removed and `path` keeps what it had.
std::expected<void, std::error_code> write_creating_parent(const std::filesystem::path& path,
                                                           std::span<const std::uint8_t> bytes);

}  // namespace kavra_ui::fs
