#pragma once
// The disk cache of basemap tiles: <root>/<style>/z/x/y.png holding the server's bytes as
// received. No index, no metadata, no expiry.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

namespace maps {

// XDG_CACHE_HOME/kavra-maps/tiles, else HOME/.cache/kavra-maps/tiles, else the temporary
// directory's kavra-maps/tiles; a variable that is empty, not UTF-8 or not an absolute path
// counts as unset. None, with a warning in the log, when not even the temporary directory
// gives an absolute path: then nothing is cached. Creates nothing.
std::optional<std::filesystem::path> tile_cache_root();

// Creates the missing parent directories and writes the file; errors are ignored.
void write_tile_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

// Total bytes below the directory, symbolic links not followed; 0 when it cannot be listed.
std::uint64_t directory_size(const std::filesystem::path& dir);

}  // namespace maps
