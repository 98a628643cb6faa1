#pragma once
// The disk cache of basemap tiles: <root>/<style>/z/x/y.png holding the server's bytes as
// received. No index, no metadata, no expiry.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

namespace maps {

// XDG_CACHE_HOME/kavra-maps/tiles, else HOME/.cache/kavra-maps/tiles, else
// kavra-maps/tiles in the temporary directory (TMPDIR, else /tmp); a variable that is empty or
// not UTF-8, and XDG_CACHE_HOME or HOME when not an absolute path, counts as unset. In the
// temporary directory, which every user shares, "kavra-maps" is made (0700, as is a missing
// TMPDIR) and used only when it is a directory of this user's, not a link; it is tightened to
// 0700. None, with the reason in the log, when TMPDIR is not absolute or that directory is
// not this user's: then nothing is cached. Makes nothing below "kavra-maps".
std::optional<std::filesystem::path> tile_cache_root();

// Writes the file `relative` below `base` (0600, its directories 0700, all made when missing),
// renamed into place once whole. `base` must be this user's directory and is tightened to
// 0700; no symbolic link below it is followed. Errors are ignored: nothing is written then.
void write_tile_file(const std::filesystem::path& base, const std::filesystem::path& relative,
                     std::span<const std::uint8_t> bytes);

// Total bytes below the directory, symbolic links not followed; 0 when it cannot be listed.
std::uint64_t directory_size(const std::filesystem::path& dir);

}  // namespace maps
