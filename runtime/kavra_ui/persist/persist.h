#pragma once
// The application's document file: $XDG_DATA_HOME/kavra/<application id>/document.sqlite
// (~/.local/share when XDG_DATA_HOME is unset, empty or not absolute), an SQLite database in WAL mode
// with one row per change. Every commit, and every merge as a whole, is stored in one
// SQLite transaction with synchronous=FULL before the document counts it, so a commit or a
// merge that returned survives a crash or a power loss, and one that failed or was cut
// short leaves the file (and the document in memory) as it was. Several processes may keep the same file
// open; each one sees the others' changes when it opens the file again. A commit counts only
// once it is in the file at the document's path: a file moved aside, replaced or deleted
// while open is noticed at the next commit, which writes every change of the open file into
// the file at the path (made anew when there is none) or fails.
//
// Every opening writes under an actor of its own, so that a copy of the file and its original,
// or two writers that cannot see each other, never write a change in one name.
//
// A file that is damaged, truncated or foreign is never overwritten: it is moved aside next
// to itself with a timestamp, and a new file starts with every change that could still be
// read from it and whose dependencies could be read too. A warning names both paths and how
// many changes were kept. A file that another process holds open is not moved: what could be
// read of it is opened in memory. A file of a newer layout is left as it is and the document
// is opened in memory; the notice says so.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "kavra_ui/doc/document.h"

namespace kavra_ui::persist {

struct Error {
  std::string message;
};

// Refuses application ids that are empty, "." or "..", or hold a '/' or a NUL byte.
[[nodiscard]] std::expected<std::filesystem::path, Error> document_path(std::string_view application_id);

// The opened document, with what the user should be told about the file, if anything.
struct Opened {
  doc::Document document;
  std::optional<std::string> notice;
};

// Opens the application's document file (creating its directory, mode 0700, and the file,
// mode 0600, with what SQLite keeps beside it) and replays its changes. A failure leaves on
// disk nothing that the opening made.
[[nodiscard]] std::expected<Opened, Error> open_with_notice(std::string_view application_id);
[[nodiscard]] std::expected<doc::Document, Error> open(std::string_view application_id);

// The same for a file at a given path, whose directory must exist.
[[nodiscard]] std::expected<Opened, Error> open_file_with_notice(const std::filesystem::path& path);
[[nodiscard]] std::expected<doc::Document, Error> open_file(const std::filesystem::path& path);

}  // namespace kavra_ui::persist
