#pragma once
// Recent searches in the document: one entry per search text under its recent key, with a
// rank (0 is the newest). Texts that differ only in case share one key and so one entry.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "doc/access.h"

namespace maps {

struct RecentEntry {
  std::string key;
  std::uint64_t rank = 0;
  std::string text;
  bool operator==(const RecentEntry&) const = default;
};

// The trimmed, fully lower-cased text's UTF-8 bytes as lower-case hexadecimal digits.
std::string recent_key(std::string_view text);

[[nodiscard]] std::optional<RecentEntry> read_recent_entry(const kdoc::Document& doc, kdoc::ObjId entry,
                                                           std::string_view key);

// The live recent texts under the root, by rank and then key; not cut to any length.
std::vector<std::string> read_recents(const kdoc::Document& doc, kdoc::ObjId root);

// Ranks the texts 0, 1, ... and marks every other recent entry deleted.
void write_recents(kdoc::Document& doc, kdoc::ObjId root, const std::vector<std::string>& texts);

}  // namespace maps
