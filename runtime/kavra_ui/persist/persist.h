#pragma once
// The application's document file: $XDG_DATA_HOME/kavra/<application id>/document.sqlite
// (~/.local/share when XDG_DATA_HOME is unset or empty), an SQLite database in WAL mode
// with one row per change. Every commit, and every merge as a whole, is stored in one
// SQLite transaction with synchronous=FULL before the document counts it, so a commit or a
// merge that returned survives a crash or a power loss, and one that failed or was cut
// short leaves the file (and the document in memory) as it was. Several processes may keep the same file
// open; each one sees the others' changes when it opens the file again.
//
// A file that is not a document (damaged, truncated, foreign) is never overwritten: it is
// moved aside next to itself with a timestamp, a warning names both paths, and the
// document starts empty.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "kavra_ui/doc/document.h"

namespace kavra_ui::persist {

struct Error {
  std::string message;
};

// Refuses application ids that are empty, "." or "..", or hold a '/' or a NUL byte.
[[nodiscard]] std::expected<std::filesystem::path, Error> document_path(std::string_view application_id);

// Opens the application's document file (creating it and its directory, mode 0700, and
// the file, mode 0600) and replays its changes.
[[nodiscard]] std::expected<doc::Document, Error> open(std::string_view application_id);

// The same for a file at a given path, whose directory must exist.
[[nodiscard]] std::expected<doc::Document, Error> open_file(const std::filesystem::path& path);

}  // namespace kavra_ui::persist
